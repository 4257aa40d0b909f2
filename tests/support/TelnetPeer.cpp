#include "TelnetPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kListenTimeout{10};
constexpr std::chrono::seconds kStopTimeout{3};
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr const char* kPath = "/usr/sbin:/usr/bin:/sbin:/bin";

std::string ErrnoText(int err) {
  return std::string(std::strerror(err));
}

// The name part of an environment entry "NAME=value".
std::string_view EnvName(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The environment of a program started for the peer: PATH, HOME and LC_ALL, each replaced by an
// entry of Extra of the same name, plus the other entries of Extra.
std::vector<std::string> PeerEnvironment(const std::string& Home,
                                         const std::vector<std::string>& Extra) {
  std::vector<std::string> env{std::string("PATH=") + kPath, "HOME=" + Home, "LC_ALL=C"};
  for (const std::string& entry : Extra) {
    bool replaced = false;
    for (std::string& var : env) {
      if (EnvName(var) == EnvName(entry)) {
        var = entry;
        replaced = true;
      }
    }
    if (!replaced) {
      env.push_back(entry);
    }
  }
  return env;
}

// Kills every process in the namespace but this one and waits until none is left; false if some
// outlived the wait.
bool KillAllInNamespace(int nsFd) {
  struct stat ns {};
  if (::fstat(nsFd, &ns) != 0) {
    return true;
  }
  const pid_t self = ::getpid();
  const auto deadline = Clock::now() + kStopTimeout;
  for (;;) {
    bool found = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pidText = entry.path().filename().string();
      if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(pidText));
      struct stat st {};
      // A process that has exited has no namespace links left, so zombies drop out here.
      if (pid == self || ::stat(("/proc/" + pidText + "/ns/net").c_str(), &st) != 0 ||
          st.st_dev != ns.st_dev || st.st_ino != ns.st_ino) {
        continue;
      }
      found = true;
      ::kill(pid, SIGKILL);
    }
    if (!found) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The PID in a name "<prefix><pid>-<rest>" that this fixture made, or 0 for any other name.
pid_t OwnerPid(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0) {
    return 0;
  }
  const std::size_t dash = name.find('-', prefix.size());
  const std::string pidText = name.substr(prefix.size(), dash - prefix.size());
  if (dash == std::string::npos || pidText.empty() || pidText.size() > 9 ||
      pidText.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(pidText));
}

bool ProcessAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::atomic<int> namespaceCounter{0};

}  // namespace

TelnetPeer::TelnetPeer(Kind kind) : kind_(kind) {}

TelnetPeer::~TelnetPeer() {
  if (entered_ && !Leave()) {
    ADD_FAILURE() << "TelnetPeer: " << reason_;
  }
  StopServer();
  KillRemainingInNamespace();
  if (nsFd_ >= 0) {
    ::close(nsFd_);
  }
  DeleteNamespace();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string TelnetPeer::KindName(Kind kind) {
  return kind == Kind::kBusybox ? "busybox" : "inetutils";
}

TelnetPeer::Outcome TelnetPeer::Fail(Outcome outcome, std::string reason) {
  reason_ = KindName(kind_) + " telnet peer: " + std::move(reason);
  return outcome;
}

TelnetPeer::Outcome TelnetPeer::Start() {
  if (!dir_.empty()) {
    return Fail(Outcome::kFailed, "Start() may be called once");
  }
  if (::geteuid() != 0) {
    return Fail(Outcome::kUnavailable, "creating network namespaces needs root (euid " +
                                           std::to_string(::geteuid()) + ")");
  }
  ip_ = FindProgram("ip");
  if (ip_.empty()) {
    return Fail(Outcome::kUnavailable, "the ip tool (iproute2) is not installed");
  }
  if (!MakeTempDir()) {
    return Outcome::kFailed;
  }
  SweepLeftovers();

  std::string output;
  if (kind_ == Kind::kBusybox) {
    const std::string busybox = FindProgram("busybox");
    const char* listArgs[] = {"--list", nullptr};
    if (busybox.empty() || RunTool(busybox, listArgs, &output) != 0 ||
        ("\n" + output + "\n").find("\ntelnetd\n") == std::string::npos) {
      return Fail(Outcome::kUnavailable,
                  "no busybox with the telnetd applet is installed (busybox-static has it)");
    }
  } else {
    const std::string telnetd = FindProgram("telnetd");
    const char* versionArgs[] = {"--version", nullptr};
    if (telnetd.empty() || FindProgram("inetutils-inetd").empty() ||
        RunTool(telnetd, versionArgs, &output) != 0 ||
        output.find("inetutils") == std::string::npos) {
      return Fail(Outcome::kUnavailable,
                  "inetutils-telnetd and inetutils-inetd are not both installed");
    }
  }

  name_ = "ttu-" + std::to_string(::getpid()) + "-" + std::to_string(++namespaceCounter);
  const char* addArgs[] = {"netns", "add", name_.c_str(), nullptr};
  if (RunTool(ip_, addArgs, &output) != 0) {
    return Fail(Outcome::kUnavailable, "ip netns add " + name_ + " failed: " + output);
  }
  created_ = true;
  const char* loArgs[] = {"-n", name_.c_str(), "link", "set", "lo", "up", nullptr};
  if (RunTool(ip_, loArgs, &output) != 0) {
    return Fail(Outcome::kFailed, "cannot bring lo up in " + name_ + ": " + output);
  }
  const std::string nsPath = "/run/netns/" + name_;
  nsFd_ = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (nsFd_ < 0) {
    return Fail(Outcome::kFailed, "cannot open " + nsPath + ": " + ErrnoText(errno));
  }
  if (!Enter()) {
    return Outcome::kUnavailable;
  }
  if (!Leave()) {
    return Outcome::kFailed;
  }

  // The login program of both servers: an interactive shell with a known prompt and a small
  // environment. TERM is what the server set: the client's terminal type if it asked for one.
  const std::string shell = "#!/bin/sh\nexec /usr/bin/env -i PATH=" + std::string(kPath) +
                            " HOME=" + dir_ + " LC_ALL=C TERM=\"${TERM:-none}\" PS1='" +
                            std::string(kPrompt) + "' /bin/sh\n";
  if (!WriteFile("shell", shell, true)) {
    return Outcome::kFailed;
  }
  if (kind_ == Kind::kBusybox) {
    if (!WriteFile("issue", kIssue, false)) {
      return Outcome::kFailed;
    }
  } else {
    // service (port), socket type, protocol, wait, user, program, argv: one telnetd per
    // connection, no host banner, the shell instead of login.
    const std::string conf = "23 stream tcp nowait root " + FindProgram("telnetd") +
                             " telnetd -h -E " + dir_ + "/shell\n";
    if (!WriteFile("inetd.conf", conf, false)) {
      return Outcome::kFailed;
    }
  }
  if (!SpawnServer()) {
    return Outcome::kFailed;
  }
  return WaitUntilAccepting(server_, "127.0.0.1", 23);
}

bool TelnetPeer::MakeTempDir() {
  std::string pattern = "/tmp/ttu-peer-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    Fail(Outcome::kFailed, "mkdtemp failed: " + ErrnoText(errno));
    return false;
  }
  dir_ = pattern;
  return true;
}

bool TelnetPeer::WriteFile(const std::string& name, std::string_view text, bool executable) {
  const std::string path = dir_ + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      Fail(Outcome::kFailed, "cannot write " + path);
      return false;
    }
  }
  if (executable && ::chmod(path.c_str(), 0700) != 0) {
    Fail(Outcome::kFailed, "cannot chmod " + path + ": " + ErrnoText(errno));
    return false;
  }
  return true;
}

// Runs a short-lived tool to its end; returns its exit status (-1 when it could not run or was
// killed) and its combined output.
int TelnetPeer::RunTool(const std::string& argv0, const char* const* args, std::string* output) {
  TLaunch tool{{argv0}, PeerEnvironment(dir_, {}), -1, -1, dir_ + "/tool.log", false};
  for (; *args != nullptr; ++args) {
    tool.Argv.emplace_back(*args);
  }
  ::unlink(tool.OutputPath.c_str());
  TProcess process;
  if (!process.Start(tool, output)) {
    return -1;
  }
  const int status = process.Wait();
  *output = ReadFileText(tool.OutputPath);
  while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) {
    output->pop_back();
  }
  return ExitCode(status);
}

// busybox telnetd in the foreground, with the peer's shell and banner, listening as told ("-p"
// and a port, or "-b" and address:port).
std::vector<std::string> TelnetPeer::BusyboxServerArgv(const std::string& listenOption,
                                                       const std::string& listenValue) const {
  return {FindProgram("busybox"), "telnetd", "-F",           listenOption, listenValue, "-l",
          dir_ + "/shell",        "-f",      dir_ + "/issue"};
}

bool TelnetPeer::SpawnServer() {
  // "ip netns exec" runs the server in place of itself, so the child's PID is the server's.
  std::vector<std::string> argv{ip_, "netns", "exec", name_};
  if (kind_ == Kind::kBusybox) {
    const std::vector<std::string> busybox = BusyboxServerArgv("-p", "23");
    argv.insert(argv.end(), busybox.begin(), busybox.end());
  } else {
    argv.insert(argv.end(), {FindProgram("inetutils-inetd"), "-d", "-p", dir_ + "/inetd.pid",
                             dir_ + "/inetd.conf"});
  }
  std::string error;
  if (!server_.Start({argv, PeerEnvironment(dir_, {}), -1, -1, dir_ + "/server.log", true},
                     &error)) {
    Fail(Outcome::kFailed, error);
    return false;
  }
  return true;
}

TProcess TelnetPeer::SpawnInNamespace(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      const std::string& logPath) {
  TProcess process;
  if (!created_ || argv.empty()) {
    Fail(Outcome::kFailed, "SpawnInNamespace() needs a started peer and a program");
    return process;
  }
  std::vector<std::string> command{ip_, "netns", "exec", name_};
  command.insert(command.end(), argv.begin(), argv.end());
  std::string error;
  if (!process.Start({command, PeerEnvironment(dir_, env), -1, -1, logPath, true}, &error)) {
    Fail(Outcome::kFailed, error);
  }
  return process;
}

bool TelnetPeer::StartAnotherServer(const std::string& address, std::uint16_t port) {
  if (kind_ != Kind::kBusybox) {
    Fail(Outcome::kFailed, "StartAnotherServer() starts busybox telnetd alone");
    return false;
  }
  moreServers_.push_back(SpawnInNamespace(
      BusyboxServerArgv("-b", address + ":" + std::to_string(port)), {}, dir_ + "/server.log"));
  return moreServers_.back().Pid() > 0 &&
         WaitUntilAccepting(moreServers_.back(), address, port) == Outcome::kReady;
}

TelnetPeer::Outcome TelnetPeer::WaitUntilAccepting(TProcess& server, const std::string& address,
                                                   std::uint16_t port) {
  const std::string where = address + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    return Fail(Outcome::kFailed, "not an IPv4 address: " + address);
  }
  const auto deadline = Clock::now() + kListenTimeout;
  for (;;) {
    if (!server.Running()) {
      return Fail(Outcome::kFailed,
                  "the server " + DescribeStatus(server.Status()) + "; its log:\n" + Log());
    }
    const int fd = SocketInNamespace();
    if (fd < 0) {
      return Outcome::kFailed;
    }
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    ::close(fd);
    if (rc == 0) {
      return Outcome::kReady;
    }
    if (err != ECONNREFUSED && err != EINTR) {
      return Fail(Outcome::kFailed, "probe connect to " + where + " failed: " + ErrnoText(err));
    }
    if (Clock::now() >= deadline) {
      return Fail(Outcome::kFailed,
                  where + " did not accept within 10 s; the server's log:\n" + Log());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A TCP socket created inside the namespace, whether or not the thread is entered.
int TelnetPeer::SocketInNamespace() {
  const bool wasEntered = entered_;
  if (!wasEntered && !Enter()) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int err = errno;
  if (!wasEntered && !Leave()) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  if (fd < 0) {
    Fail(Outcome::kFailed, "socket() failed: " + ErrnoText(err));
  }
  return fd;
}

bool TelnetPeer::Enter() {
  if (entered_) {
    return true;
  }
  if (nsFd_ < 0) {
    Fail(Outcome::kFailed, "Enter() before a successful Start()");
    return false;
  }
  // thread-self, not self: setns moves only the calling thread.
  homeFd_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (homeFd_ < 0) {
    Fail(Outcome::kUnavailable, "cannot open this thread's network namespace: " + ErrnoText(errno));
    return false;
  }
  if (::setns(nsFd_, CLONE_NEWNET) != 0) {
    Fail(Outcome::kUnavailable, "setns into " + name_ + " refused: " + ErrnoText(errno));
    ::close(homeFd_);
    homeFd_ = -1;
    return false;
  }
  entered_ = true;
  return true;
}

bool TelnetPeer::Leave() {
  if (!entered_) {
    return true;
  }
  if (::setns(homeFd_, CLONE_NEWNET) != 0) {
    Fail(Outcome::kFailed, "setns back out of " + name_ + " failed: " + ErrnoText(errno));
    return false;
  }
  ::close(homeFd_);
  homeFd_ = -1;
  entered_ = false;
  return true;
}

void TelnetPeer::StopServer() {
  for (TProcess& server : moreServers_) {
    server.Stop(kStopTimeout);
  }
  server_.Stop(kStopTimeout);
}

// Sessions started by the servers lead process groups of their own, so killing the server's
// group does not reach them all: everything still living in the namespace is killed by PID.
void TelnetPeer::KillRemainingInNamespace() {
  if (nsFd_ >= 0 && !KillAllInNamespace(nsFd_)) {
    ADD_FAILURE() << "TelnetPeer: processes still run in " << name_ << " after SIGKILL";
  }
}

// A test process that crashed could not clean up: its namespaces (named after its PID) and
// temporary directories are removed here, together with whatever still runs inside.
void TelnetPeer::SweepLeftovers() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    const std::string name = entry.path().filename().string();
    const pid_t owner = OwnerPid(name, "ttu-");
    if (owner <= 0 || ProcessAlive(owner)) {
      continue;
    }
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      KillAllInNamespace(fd);
      ::close(fd);
    }
    std::string output;
    const char* delArgs[] = {"netns", "del", name.c_str(), nullptr};
    RunTool(ip_, delArgs, &output);
  }
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const pid_t owner = OwnerPid(entry.path().filename().string(), "ttu-peer-");
    if (owner > 0 && !ProcessAlive(owner)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

void TelnetPeer::DeleteNamespace() {
  if (!created_) {
    return;
  }
  std::string output;
  const char* delArgs[] = {"netns", "del", name_.c_str(), nullptr};
  if (RunTool(ip_, delArgs, &output) != 0) {
    ADD_FAILURE() << "TelnetPeer: ip netns del " << name_ << " failed: " << output;
    return;
  }
  created_ = false;
}

std::string TelnetPeer::Log() const {
  return ReadFileText(dir_ + "/server.log");
}
