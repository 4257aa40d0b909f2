#include "SocketWatch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <memory>
#include <unordered_map>

#include "DispatchGuard.h"

namespace {

// The epoll set, its notifier, and the watches by id. It lives as long as the application
// object, so that its notifier and the refusals on their way never outlive the event loop they
// are registered with.
class TEpollSet : public QObject {
 public:
  static TEpollSet& Instance() {
    if (current_ == nullptr) {
      current_ = new TEpollSet(QCoreApplication::instance());
    }
    return *current_;
  }
  static TEpollSet* Current() { return current_; }

  ~TEpollSet() override {
    current_ = nullptr;
    notifier_.reset();
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Makes the set's own descriptor unless it has one: 0, or why the system would not. A set that
  // could not be made is tried again at the next watch, when descriptors may have been freed.
  int Open() {
    if (fd_ >= 0) {
      return 0;
    }
    fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd_ < 0) {
      return errno;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { DispatchReady(); });
    return 0;
  }

  int Fd() const { return fd_; }
  std::unordered_map<std::uint64_t, TSocketWatch*>& Watches() { return watches_; }

 private:
  explicit TEpollSet(QObject* Parent) : QObject(Parent) {}

  // As many reports as one call gives; the rest, level-triggered, come on the next pass.
  void DispatchReady() {
    constexpr int kMostReports = 256;
    epoll_event events[kMostReports];
    int count = 0;
    do {
      count = ::epoll_wait(fd_, events, kMostReports, 0);
    } while (count < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i) {
      TSocketWatch::Ready(events[i].data.u64, events[i].events);
    }
  }

  static inline TEpollSet* current_ = nullptr;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unordered_map<std::uint64_t, TSocketWatch*> watches_;
};

std::uint64_t NextId() {
  static std::uint64_t last = 0;
  return ++last;
}

// A notifier for reading also reports the end of the stream and errors, one for writing also
// errors: the handler then finds out which by reading or writing.
constexpr std::uint32_t kReadable = EPOLLIN | EPOLLPRI | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
constexpr std::uint32_t kWritable = EPOLLOUT | EPOLLHUP | EPOLLERR;

TSocketWatch* Find(std::uint64_t Id) {
  TEpollSet* set = TEpollSet::Current();
  if (set == nullptr) {
    return nullptr;
  }
  const auto at = set->Watches().find(Id);
  return at == set->Watches().end() ? nullptr : at->second;
}

}  // namespace

TSocketWatch::TSocketWatch() = default;

TSocketWatch::~TSocketWatch() {
  SetSocket(-1);
}

void TSocketWatch::SetSocket(int Fd) {
  if (Fd == fd_ && Fd < 0) {
    return;
  }
  Unregister();
  fd_ = Fd;
  id_ = NextId();
  read_ = false;
  write_ = false;
}

void TSocketWatch::Watch(bool Read, bool Write) {
  if (Read == read_ && Write == write_) {
    return;
  }
  read_ = Read;
  write_ = Write;
  if (fd_ < 0) {
    return;
  }
  if (!read_ && !write_) {
    Unregister();
    return;
  }
  Register();
}

void TSocketWatch::Register() {
  TEpollSet& set = TEpollSet::Instance();
  set.Watches()[id_] = this;
  if (const int error = set.Open(); error != 0) {
    Refused(error);
    return;
  }
  epoll_event event{};
  event.events = (read_ ? static_cast<std::uint32_t>(EPOLLIN | EPOLLPRI | EPOLLRDHUP) : 0u) |
                 (write_ ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
  event.data.u64 = id_;
  // A set made anew (a new application object) no longer holds the descriptor.
  if ((added_ && ::epoll_ctl(set.Fd(), EPOLL_CTL_MOD, fd_, &event) == 0) ||
      ::epoll_ctl(set.Fd(), EPOLL_CTL_ADD, fd_, &event) == 0) {
    added_ = true;
    refusal_ = 0;  // taken after all: a report on its way has nothing left to tell
    return;
  }
  added_ = false;
  Refused(errno);
}

void TSocketWatch::Unregister() {
  refusal_ = 0;
  TEpollSet* set = TEpollSet::Current();
  if (set == nullptr) {
    added_ = false;
    return;
  }
  set->Watches().erase(id_);
  if (added_ && fd_ >= 0) {
    (void)::epoll_ctl(set->Fd(), EPOLL_CTL_DEL, fd_, nullptr);
  }
  added_ = false;
}

// The refusal is reported from the event loop, never from inside the call that asked for the
// watch: its handler may end what that caller is still using. One report is on its way at a time.
void TSocketWatch::Refused(int Errno) {
  const bool reportOnItsWay = refusal_ != 0;
  refusal_ = Errno != 0 ? Errno : EINVAL;
  if (reportOnItsWay) {
    return;
  }
  const std::uint64_t id = id_;
  QMetaObject::invokeMethod(
      TEpollSet::Current(), [id] { ReportRefusal(id); }, Qt::QueuedConnection);
}

void TSocketWatch::ReportRefusal(std::uint64_t Id) {
  TSocketWatch* watch = Find(Id);
  if (watch == nullptr || watch->refusal_ == 0) {
    return;
  }
  const int error = watch->refusal_;
  watch->refusal_ = 0;
  if (watch->OnWatchFailed) {
    const std::function<void(int)> handler = watch->OnWatchFailed;
    DispatchGuarded([&] { handler(error); });
  }
}

void TSocketWatch::Ready(std::uint64_t Id, std::uint32_t Events) {
  // Each handler is called through a copy: it may destroy the watch that holds it.
  TSocketWatch* watch = Find(Id);
  if (watch != nullptr && watch->read_ && (Events & kReadable) != 0 && watch->OnReadReady) {
    const std::function<void()> handler = watch->OnReadReady;
    DispatchGuarded(handler);
    watch = Find(Id);  // the handler may have closed, changed or destroyed it
  }
  if (watch != nullptr && watch->write_ && (Events & kWritable) != 0 && watch->OnWriteReady) {
    const std::function<void()> handler = watch->OnWriteReady;
    DispatchGuarded(handler);
  }
}
