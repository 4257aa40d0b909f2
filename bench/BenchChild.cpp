#include "BenchChild.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

// The children alive, for the signal handler: slots are only ever added, and emptied once their
// child has been reaped, so a lock-free store is all the handler has to race with.
std::array<std::atomic<pid_t>, 8192> gChildren{};
std::atomic<std::size_t> gChildSlots{0};

void KillChildrenAndDie(int Signal) {
  const std::size_t slots = gChildSlots.load();
  for (std::size_t i = 0; i < slots; ++i) {
    const pid_t pid = gChildren[i].load();
    if (pid > 0) {
      ::kill(pid, SIGKILL);
    }
  }
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

void CloseIfOpen(int& Fd) {
  if (Fd >= 0) {
    ::close(Fd);
    Fd = -1;
  }
}

}  // namespace

void KillChildrenOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::signal(signal, KillChildrenAndDie);
  }
}

TBenchChild::TBenchChild(const TLaunch& Launch) {
  std::string error;
  if (!Start(Launch, &error)) {
    throw std::runtime_error(error);
  }
}

bool TBenchChild::Start(const TLaunch& Launch, std::string* Error) {
  Stop();
  const std::size_t slot = gChildSlots.load();
  if (slot >= gChildren.size()) {
    if (Error != nullptr) {
      *Error = "too many children for one bench";
    }
    return false;
  }
  if (!process_.Start(Launch, Error)) {
    return false;
  }
  slot_ = slot;
  registered_ = true;
  gChildren[slot_].store(process_.Pid());
  gChildSlots.store(slot_ + 1);
  return true;
}

void TBenchChild::Stop() {
  process_.Stop();
  if (registered_) {
    gChildren[slot_].store(0);
    registered_ = false;
  }
}

TPipedChild::TPipedChild(TLaunch Launch) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  Launch.StdIn = in[0];
  Launch.StdOut = out[1];
  std::string error;
  const bool started = child_.Start(Launch, &error);
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  if (!started) {
    CloseIfOpen(toChild_);
    CloseIfOpen(fromChild_);
    throw std::runtime_error(error);
  }
}

TPipedChild::~TPipedChild() {
  CloseIfOpen(toChild_);
  CloseIfOpen(fromChild_);
  child_.Stop();
}

std::string TPipedChild::ReadLine() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = fromChild_ >= 0 ? ::read(fromChild_, buffer, sizeof buffer) : 0;
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      throw std::runtime_error("the child's output ended early: " + pending_);
    }
  }
}

std::string TPipedChild::Finish() {
  CloseIfOpen(toChild_);
  std::string rest = std::exchange(pending_, {});
  if (fromChild_ >= 0) {
    rest += ReadToEnd(fromChild_);
    CloseIfOpen(fromChild_);
  }
  child_.Process().Wait();
  child_.Stop();  // reaped already: only the signal handler forgets it
  return rest;
}
