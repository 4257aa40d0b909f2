#include "SessionDriver.h"

#include "Exception.h"
#include "HostText.h"
#include "System.h"

void TSessionDriver::Close(bool Gracefully) {
  monitor_.Close([this, Gracefully] { link_.CloseSession(Gracefully); });
}

// The host text is read once, here: typing into Modem IP changes only later runs. A text that
// names no host makes no connection, and a session still open stays.
void TSessionDriver::Connect() {
  const THostPort target = SplitHostPort(link_.HostText());
  if (target.Host.empty()) {
    return;
  }
  const std::string port = target.Port.empty() ? link_.DefaultPort() : target.Port;
  RecordingErrors([&] {
    monitor_.Connect(
        target.Host, [&] { link_.ConnectTo(target.Host, port); }, [this] { return link_.Peer(); },
        [this] { return link_.LookingUp(); });
  });
}

void TSessionDriver::LookupDone(std::uint16_t Error) {
  if (Error == 0) {
    monitor_.ConnectStarted(link_.Peer());
  } else {
    monitor_.Error(link_.LookupFailure());
  }
}

// The monitor's clock starts as the piece leaves, after its transcript entry was written.
void TSessionDriver::Send(const std::string& Piece) {
  monitor_.PieceSent(Piece);
  RecordingErrors([&] { link_.SendToSession(Piece); });
}

std::uint32_t TSessionDriver::Now() const {
  return GetTickCount();
}

template <typename F>
void TSessionDriver::RecordingErrors(F&& Action) {
  try {
    std::forward<F>(Action)();
  } catch (const Exception& Error) {
    monitor_.Error(Error.Message());
    throw;
  }
}

void TSessionDriver::DataAvailable(const char* Buffer, std::int32_t Len) {
  if (Len <= 0) {
    return;
  }
  replyLines_.Add(Buffer, Len, replyBlock_);
  if (replyBlock_.Count() > 0) {
    if (checks_.Any()) {
      for (std::size_t i = 0; i < replyBlock_.Count(); ++i) {
        checks_.Line(replyBlock_.Line(i));
      }
    }
    link_.RepliesArrived(replyBlock_);
    monitor_.ReplyLines(replyBlock_);
  }
  monitor_.BlockEnded(replyLines_.Pending());
}
