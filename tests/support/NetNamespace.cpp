#include "NetNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Process.h"

namespace {

const std::string kEtcNetns = "/etc/netns/";

// A descriptor closed when it goes.
struct TFd {
  explicit TFd(int Value) : fd(Value) {}
  ~TFd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int fd;
};

}  // namespace

NetNamespace::NetNamespace(const std::string& Tag,
                           const std::map<std::string, std::string>& EtcFiles)
    : name_("ttu-" + std::to_string(::getpid()) + "-" + Tag), ip_(FindProgram("ip")) {
  if (::geteuid() != 0) {
    Fail("a network namespace needs root");
    return;
  }
  if (ip_.empty()) {
    Fail("the ip tool (iproute2) is not installed");
    return;
  }
  // The folder goes first: the destructor removes it whatever else came up.
  std::error_code error;
  std::filesystem::create_directories(kEtcNetns + name_, error);
  for (const auto& [file, text] : EtcFiles) {
    std::ofstream(kEtcNetns + name_ + "/" + file, std::ios::binary) << text;
  }
  if (error) {
    Fail("cannot make " + kEtcNetns + name_ + ": " + error.message());
    return;
  }
  created_ = Ip({"netns", "add", name_}) == 0;
  if (!created_) {
    Fail("ip netns add " + name_ + " failed");
    return;
  }
  if (Ip({"-n", name_, "link", "set", "lo", "up"}) != 0) {
    Fail("cannot bring lo up in " + name_);
    return;
  }
  ready_ = true;
}

NetNamespace::~NetNamespace() {
  if (created_) {
    Ip({"netns", "del", name_});
  }
  std::error_code ignored;
  std::filesystem::remove_all(kEtcNetns + name_, ignored);
}

bool NetNamespace::Inside(const std::function<void()>& Body) {
  // thread-self, not self: setns moves only the calling thread.
  const TFd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  const TFd inside(::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC));
  if (!ready_ || home.fd < 0 || inside.fd < 0 || ::setns(inside.fd, CLONE_NEWNET) != 0) {
    return Fail("cannot step into " + name_);
  }
  const auto goHome = [&] {
    if (::setns(home.fd, CLONE_NEWNET) != 0) {
      std::abort();  // every later test would run in the wrong namespace
    }
  };
  try {
    Body();
  } catch (...) {
    goHome();
    throw;
  }
  goHome();
  return true;
}

std::vector<std::string> NetNamespace::Command(const std::vector<std::string>& Argv) const {
  std::vector<std::string> command{ip_, "netns", "exec", name_};
  command.insert(command.end(), Argv.begin(), Argv.end());
  return command;
}

int NetNamespace::Ip(const std::vector<std::string>& Args) const {
  TLaunch launch;
  launch.Argv = {ip_};
  launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
  return RunToExit(launch);
}

bool NetNamespace::Fail(const std::string& Reason) {
  reason_ = Reason;
  return false;
}
