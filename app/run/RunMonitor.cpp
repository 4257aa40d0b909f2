#include "RunMonitor.h"

#include <algorithm>

#include "ReplyLines.h"
#include "System.h"
#include "TnCnx.h"

bool TRunMonitor::OpenTranscript() {
  return transcriptPath_.empty() || transcript_.Open(transcriptPath_, transcriptLinks_);
}

void TRunMonitor::Connect(const std::string& Host, const std::function<void()>& StartConnect,
                          const std::function<TPeer()>& PeerOf,
                          const std::function<bool()>& Deferred) {
  connectFailure_.clear();
  hostClosed_ = false;
  unsentWhenStopped_ = 0;
  recentPieces_.clear();
  bytesQueued_ = 0;
  connectingTo_ = Host;
  Close(StartConnect);
  if (!Deferred || !Deferred()) {
    ConnectStarted(PeerOf());
  }
}

void TRunMonitor::ConnectStarted(const TPeer& Peer) {
  transcript_.SessionEvent("connecting to " + connectingTo_ + " (" + Peer.address + ") port " +
                           std::to_string(Peer.port));
}

void TRunMonitor::Close(const std::function<void()>& DoClose) {
  closingOurselves_ = true;
  try {
    DoClose();
  } catch (...) {
    closingOurselves_ = false;
    throw;
  }
  closingOurselves_ = false;
}

void TRunMonitor::Error(const std::string& Message) {
  transcript_.SessionEvent("error " + Message);
}

// The connecting entry named the first address tried: with this entry after it, the last
// address named is the one the session went to.
void TRunMonitor::TryingAddress(const std::string& Address) {
  transcript_.SessionEvent("trying " + Address);
}

void TRunMonitor::SessionConnected(std::uint16_t Error) {
  if (Error == 0) {
    connected_ = true;
    transcript_.SessionEvent("connected");
    return;
  }
  // The words the session component writes on its terminal screen.
  connectFailure_ = ConnectionFailedText(Error);
  transcript_.SessionEvent("error " + connectFailure_);
}

void TRunMonitor::SessionClosed(std::uint64_t UnsentBytes) {
  // A failed attempt closes too, with nothing to add to its error.
  if (!connected_) {
    return;
  }
  connected_ = false;
  hostClosed_ = !closingOurselves_;
  unsentWhenStopped_ = UnsentBytes;
  if (unsentWhenStopped_ > 0) {
    transcript_.SessionEvent(HostEnding() + PiecesNotSent(UnsentBytes));
    return;
  }
  transcript_.SessionEvent(hostClosed_ ? "closed by the host" : "closed");
}

std::string TRunMonitor::HostEnding() const {
  if (unsentWhenStopped_ > 0) {
    return "the host stopped reading: " + std::to_string(unsentWhenStopped_) +
           " bytes were not sent";
  }
  return "the host closed the session before the file was played";
}

// Which of the pieces entered as sent never left whole: those that end in the unsent bytes.
std::string TRunMonitor::PiecesNotSent(std::uint64_t UnsentBytes) const {
  const std::uint64_t sentUpTo = bytesQueued_ - std::min(bytesQueued_, UnsentBytes);
  const auto firstNotSent =
      std::find_if(recentPieces_.begin(), recentPieces_.end(),
                   [sentUpTo](const TQueuedPiece& Piece) { return Piece.end > sentUpTo; });
  const auto count = std::distance(firstNotSent, recentPieces_.end());
  if (count == 0) {
    return {};
  }
  return " (the last " + std::to_string(count) + (count == 1 ? " line" : " lines") +
         " entered as sent were only queued, from '" + TTranscript::Shown(firstNotSent->piece) +
         "')";
}

void TRunMonitor::Interrupted(const std::string& Signal) {
  transcript_.SessionEvent("interrupted by " + Signal);
}

void TRunMonitor::PieceSent(const std::string& Piece) {
  transcript_.PieceSent(Piece);
  // The clock starts after the entry is written and just before the send: a slow disk must not
  // change the response times.
  lastPieceTick_ = GetTickCount();
  lastLineSincePiece_.clear();
  promptSeen_ = false;
  // A session holds at most a little over 1 MiB unsent (the socket's limit), so pieces further
  // back than this have certainly left.
  constexpr std::uint64_t kUnsentReach = 2 * 1024 * 1024;
  bytesQueued_ += Piece.size();
  recentPieces_.push_back({bytesQueued_, Piece});
  while (bytesQueued_ - recentPieces_.front().end > kUnsentReach) {
    recentPieces_.pop_front();
  }
}

void TRunMonitor::ReplyLines(const TReplyBlock& Lines) {
  if (transcript_.IsOpen()) {
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
      TranscribeReplyLine(Lines.Line(i));
    }
  }
  // Of a block's lines only the last can be the last line since the piece.
  if (prompt_ && Lines.Count() > 0) {
    lastLineSincePiece_ = Lines.Line(Lines.Count() - 1);
  }
}

void TRunMonitor::TranscribeReplyLine(std::string_view Line) {
  std::optional<std::uint32_t> responseMs;
  if (lastPieceTick_) {
    responseMs = GetTickCount() - *lastPieceTick_;
  }
  transcript_.ReplyLine(Line, responseMs);
}

void TRunMonitor::BlockEnded(const std::string& Unfinished) {
  if (!prompt_ || promptSeen_) {
    return;
  }
  // Prompts rarely end with a carriage return: the text since the last piece ends with the
  // unfinished line, or, when nothing follows the last line end, with the last line.
  const std::string& text = Unfinished.empty() ? lastLineSincePiece_ : Unfinished;
  switch (prompt_->MatchAtEnd(text)) {
    case TRegularExpression::TMatch::kMatch:
      promptSeen_ = true;
      break;
    case TRegularExpression::TMatch::kNoMatch:
      break;
    case TRegularExpression::TMatch::kNotEvaluated:
      // Not a prompt, but not the lack of one either: the run goes on waiting, and says so.
      promptNotEvaluated_.Add(text);
      transcript_.SessionEvent("error the prompt '" + prompt_->Pattern() + "' " +
                               NotEvaluatedText(text));
      break;
  }
}
