#include "RunMonitor.h"

#include "ReplyLines.h"
#include "System.h"
#include "WSocket.h"

bool TRunMonitor::OpenTranscript() {
  return transcriptPath_.empty() || transcript_.IsOpen() || transcript_.Open(transcriptPath_);
}

void TRunMonitor::Connect(const std::string& Host, const std::function<void()>& StartConnect,
                          const std::function<TPeer()>& PeerOf) {
  connectFailure_.clear();
  hostClosed_ = false;
  Close(StartConnect);
  const TPeer peer = PeerOf();
  transcript_.SessionEvent("connecting to " + Host + " (" + peer.address + ") port " +
                           std::to_string(peer.port));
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
  connectFailure_ = "Connection failed: " + WSocketErrorDesc(Error);
  transcript_.SessionEvent("error " + connectFailure_);
}

void TRunMonitor::SessionClosed() {
  // A failed attempt closes too, with nothing to add to its error.
  if (!connected_) {
    return;
  }
  connected_ = false;
  hostClosed_ = !closingOurselves_;
  transcript_.SessionEvent(hostClosed_ ? "closed by the host" : "closed");
}

void TRunMonitor::PieceSent(const std::string& Piece) {
  // The clock starts before the transcript entry is written: a slow disk must not shorten the
  // response times the entry leads to.
  lastPieceTick_ = GetTickCount();
  transcript_.PieceSent(Piece);
  lastLineSincePiece_.clear();
  promptSeen_ = false;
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
  // Prompts rarely end with a carriage return: the text since the last piece ends with the
  // unfinished line, or, when nothing follows the last line end, with the last line.
  if (prompt_ && !promptSeen_) {
    promptSeen_ = prompt_->MatchesAtEnd(Unfinished.empty() ? lastLineSincePiece_ : Unfinished);
  }
}
