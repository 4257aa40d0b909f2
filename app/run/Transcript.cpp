#include "Transcript.h"

#include <algorithm>
#include <utility>

#include "ControlBytes.h"
#include "LocalTime.h"
#include "ReplyLines.h"

void TTranscriptFile::Write(const std::string& Entry) {
  if (!file_.IsOpen() || file_.Write(Entry)) {
    return;
  }
  // Entries after a gap would read as a complete record: the transcript ends here.
  writeFailed_ = true;
  // Copied before Close, so the handler gets the failed write's reason whatever Close does to the
  // stored text.
  const std::string reason = file_.ErrorText();
  file_.Close();
  if (OnWriteError) {
    OnWriteError(reason);
  }
}

bool TTranscript::Open(const std::string& Path, TLinks Links) {
  return own_->IsOpen() || own_->Open(Path, Links);
}

void TTranscript::Share(std::shared_ptr<TTranscriptFile> File, const std::string& Host) {
  // Escaped once here and kept with its blank, so Entry can simply concatenate; an empty host adds
  // no stray blank.
  shared_.push_back({std::move(File), Host.empty() ? "" : EscapeControlBytes(Host) + ' '});
}

bool TTranscript::IsOpen() const {
  return own_->IsOpen() || std::any_of(shared_.begin(), shared_.end(),
                                       [](const TSink& Sink) { return Sink.file->IsOpen(); });
}

const std::string& TTranscript::ErrorText() const {
  return own_->ErrorText();
}

bool TTranscript::WriteFailed() const {
  return own_->WriteFailed() || std::any_of(shared_.begin(), shared_.end(), [](const TSink& Sink) {
           return Sink.file->WriteFailed();
         });
}

void TTranscript::SetOnWriteError(std::function<void(const std::string& Reason)> Handler) {
  own_->OnWriteError = std::move(Handler);
}

void TTranscript::SessionEvent(const std::string& Text) {
  Entry('*', Text);
}

void TTranscript::PieceSent(const std::string& Piece) {
  if (!IsOpen()) {
    return;
  }
  Entry('>', Shown(Piece));
}

void TTranscript::ReplyLine(std::string_view Line, std::optional<std::uint32_t> ResponseMs) {
  std::string text(Line);
  // Tests presence, not value: a response time of 0 still shows as " (0 ms)".
  if (ResponseMs) {
    text += " (" + std::to_string(*ResponseMs) + " ms)";
  }
  Entry('<', text);
}

// A test script's %newline may send a carriage return, which would end a reply line: a piece
// shows as its line would, its line end aside.
std::string TTranscript::Shown(const std::string& Piece) {
  return TReplyLines::Cleaned(Piece);
}

void TTranscript::StepEvent(const std::string& Text) {
  Entry('#', Text);
}

void TTranscript::Entry(char Marker, const std::string& Text) {
  if (!IsOpen()) {
    return;
  }
  const std::string stamp = LocalTimeStamp() + ' ';
  const std::string shown = mask_ && mask_->Any() ? mask_->Apply(Text) : Text;
  const std::string entry = std::string(1, Marker) + ' ' + EscapeControlBytes(shown) + '\n';
  own_->Write(stamp + entry);
  for (const TSink& sink : shared_) {
    sink.file->Write(stamp + sink.host + entry);
  }
}
