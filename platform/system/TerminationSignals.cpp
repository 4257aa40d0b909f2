#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include "DispatchGuard.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe the handler reports through: a handler may do little more than
// write(2), so the event loop learns of the signal by the pipe's read end becoming readable.
int reportFd = -1;

extern "C" void ReportSignal(int Signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(Signal);
  (void)!::write(reportFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

struct TTerminationSignals::Impl {
  int pipe[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed[std::size(kSignals)] = {};
  std::unique_ptr<QSocketNotifier> notifier;
};

TTerminationSignals::TTerminationSignals() : d_(std::make_unique<Impl>()) {
  if (::pipe2(d_->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    return;  // the signals keep their default handling: they still end the program
  }
  reportFd = d_->pipe[1];
  d_->notifier = std::make_unique<QSocketNotifier>(d_->pipe[0], QSocketNotifier::Read);
  QObject::connect(d_->notifier.get(), &QSocketNotifier::activated, [this] {
    unsigned char byte = 0;
    while (::read(d_->pipe[0], &byte, 1) == 1) {
      DispatchGuarded([&] { Deliver(byte); });
    }
  });
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction report {};
    report.sa_handler = ReportSignal;
    sigemptyset(&report.sa_mask);
    report.sa_flags = SA_RESTART;  // system calls under way go on; the event loop hears of it
    d_->installed[i] = ::sigaction(kSignals[i], &report, &d_->previous[i]) == 0;
  }
}

TTerminationSignals::~TTerminationSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (d_->installed[i]) {
      ::sigaction(kSignals[i], &d_->previous[i], nullptr);
    }
  }
  d_->notifier.reset();
  reportFd = -1;
  for (const int fd : d_->pipe) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

std::string TTerminationSignals::Name(int Signal) {
  switch (Signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(Signal);
  }
}

void TTerminationSignals::Deliver(int Signal) {
  if (received_ != 0) {
    return;
  }
  received_ = Signal;
  if (OnReceived) {
    OnReceived(Signal);
  }
}
