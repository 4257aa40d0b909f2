// Connections left the way a client leaves (TWSocket::CloseGracefully): the end of the stream goes
// out at once, and the descriptor stays open a moment longer, its input read and dropped, until
// the host ends its own stream. Closed before that, a descriptor that still receives would make
// the system answer the host with a reset; closed after it, with nothing unread, it sends nothing
// more. A host that never ends its stream is waited for kGracefulCloseWaitMs at most.
//
// The connection has ended for its socket when it comes here (OnSessionClosed has fired, the socket
// may connect again or be destroyed): what waits here belongs to no socket.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "EventLoop.h"
#include "SocketWatch.h"
#include "WSocketImpl.h"

namespace {

// Reads in one readiness report: a host that floods must not hold the event loop.
constexpr int kMaxReadsPerReport = 64;

// Reads and drops what Fd holds now. False once the host's stream has ended (or was reset).
bool DropInput(int Fd) {
  char scrap[16 * 1024];
  for (int read = 0; read < kMaxReadsPerReport; ++read) {
    const ssize_t n = ::recv(Fd, scrap, sizeof scrap, MSG_DONTWAIT);
    if (n > 0) {
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

class TClosingSockets {
 public:
  // Never destroyed: the watches and timers of descriptors still waiting when the program ends
  // must not outlive the event loop's own objects, and the system closes what is left.
  static TClosingSockets& Instance() {
    static TClosingSockets* const sockets = new TClosingSockets;
    return *sockets;
  }

  // Fd's end of the stream has gone out; it waits here, unless too many do already.
  void Add(int Fd) {
    if (waiting_.size() >= maxWaiting_) {
      Close(Fd);
      return;
    }
    auto entry = std::make_unique<TEntry>();
    TEntry* const waiting = entry.get();
    waiting->fd = Fd;
    waiting->watch.OnReadReady = [this, waiting] {
      if (!DropInput(waiting->fd)) {
        Finish(waiting);
      }
    };
    waiting->watch.OnWatchFailed = [this, waiting](int) { Finish(waiting); };
    waiting->timer.OnTimeout = [this, waiting] { Finish(waiting); };
    waiting_.emplace(waiting, std::move(entry));
    waiting->watch.SetSocket(Fd);
    waiting->watch.Watch(true, false);
    waiting->timer.Start(kGracefulCloseWaitMs);
  }

  void SetMaxWaiting(std::size_t Count) { maxWaiting_ = Count; }

  void WhenNoneWaits(std::function<void()> Done) {
    done_.push_back(std::move(Done));
    if (waiting_.empty()) {
      TellDoneSoon();
    }
  }

 private:
  struct TEntry {
    int fd = -1;
    TSocketWatch watch;
    TWakeTimer timer;
  };

  // Whatever the host sent last is dropped, so that the close itself sends nothing.
  static void Close(int Fd) {
    (void)DropInput(Fd);
    (void)::close(Fd);
  }

  // Called from the entry's own handlers, which run through copies: the entry may go.
  void Finish(TEntry* Entry) {
    Entry->watch.SetSocket(-1);
    Close(Entry->fd);
    waiting_.erase(Entry);
    if (waiting_.empty()) {
      TellDoneSoon();
    }
  }

  void TellDoneSoon() {
    if (done_.empty() || tellPosted_) {
      return;
    }
    tellPosted_ = true;
    PostToEventLoop([this] {
      tellPosted_ = false;
      if (!waiting_.empty()) {
        return;
      }
      const std::vector<std::function<void()>> done = std::exchange(done_, {});
      for (const auto& Done : done) {
        Done();
      }
    });
  }

  std::unordered_map<const TEntry*, std::unique_ptr<TEntry>> waiting_;
  std::size_t maxWaiting_ = std::numeric_limits<std::size_t>::max();
  std::vector<std::function<void()>> done_;
  bool tellPosted_ = false;
};

}  // namespace

// The system sends what it holds, then the end of the stream; without the 0-second linger set at
// Connect, the descriptor's close will not reset the connection.
void TWSocket::Impl::LeaveGracefully(int Fd) noexcept {
  const linger noLinger{0, 0};
  (void)::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  (void)::shutdown(Fd, SHUT_WR);
  try {
    TClosingSockets::Instance().Add(Fd);
  } catch (...) {
    // No memory to wait with: closed now, still without a reset when nothing is unread.
    (void)DropInput(Fd);
    (void)::close(Fd);
  }
}

void AfterGracefulCloses(std::function<void()> Done) {
  TClosingSockets::Instance().WhenNoneWaits(std::move(Done));
}

void SetMaxGracefulCloses(std::size_t Count) {
  TClosingSockets::Instance().SetMaxWaiting(Count);
}
