#include "Transcript.h"

#include "ControlBytes.h"
#include "LocalTime.h"
#include "ReplyLines.h"

bool TTranscript::Open(const std::string& Path) {
  return file_.Open(Path);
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
  if (ResponseMs) {
    text += " (" + std::to_string(*ResponseMs) + " ms)";
  }
  Entry('<', text);
}

std::string TTranscript::Shown(const std::string& Piece) {
  // A piece holds no carriage return (the command file's are dropped), so all of it stays the
  // unfinished line; the reply lines ignore its line feed as they ignore any other.
  TReplyLines cleaner;
  TReplyBlock none;
  cleaner.Add(Piece.data(), static_cast<std::int32_t>(Piece.size()), none);
  return cleaner.Pending();
}

void TTranscript::Entry(char Marker, const std::string& Text) {
  if (!file_.IsOpen() ||
      file_.Write(LocalTimeStamp() + ' ' + Marker + ' ' + EscapeControlBytes(Text) + '\n')) {
    return;
  }
  // Entries after a gap would read as a complete record: the transcript ends here.
  writeFailed_ = true;
  const std::string reason = file_.ErrorText();
  file_.Close();
  if (OnWriteError) {
    OnWriteError(reason);
  }
}
