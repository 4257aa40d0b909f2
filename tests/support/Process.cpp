#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{10};

// The spawn attributes every child gets: default handling of every signal that can have one, no
// blocked signals, and a session of its own when asked for.
class TSpawnAttributes {
 public:
  explicit TSpawnAttributes(bool NewSession) {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    auto flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (NewSession) {
      flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Standard input, output and error as the launch asks; nothing else is inherited.
class TSpawnFiles {
 public:
  explicit TSpawnFiles(const TLaunch& Launch) {
    posix_spawn_file_actions_init(&actions_);
    if (Launch.StdIn >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, Launch.StdIn, STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (Launch.StdOut >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, Launch.StdOut, STDOUT_FILENO);
      if (Launch.StdErr >= 0) {
        posix_spawn_file_actions_adddup2(&actions_, Launch.StdErr, STDERR_FILENO);
      }
    } else if (!Launch.OutputPath.empty()) {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, Launch.OutputPath.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
      posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~TSpawnFiles() { posix_spawn_file_actions_destroy(&actions_); }
  TSpawnFiles(const TSpawnFiles&) = delete;
  TSpawnFiles& operator=(const TSpawnFiles&) = delete;
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Pointers to the strings, ended by a null pointer, as exec wants them.
std::vector<char*> PointerArray(std::vector<std::string>& Strings) {
  std::vector<char*> pointers;
  for (std::string& text : Strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TProcess::TProcess(TProcess&& Other) noexcept
    : pid_(std::exchange(Other.pid_, -1)),
      group_(Other.group_),
      status_(Other.status_),
      usage_(Other.usage_) {}

TProcess& TProcess::operator=(TProcess&& Other) noexcept {
  if (this != &Other) {
    Stop();
    pid_ = std::exchange(Other.pid_, -1);
    group_ = Other.group_;
    status_ = Other.status_;
    usage_ = Other.usage_;
  }
  return *this;
}

bool TProcess::Start(const TLaunch& Launch, std::string* Error) {
  Stop();
  if (Launch.Argv.empty()) {
    if (Error != nullptr) {
      *Error = "no program to start";
    }
    return false;
  }
  std::vector<std::string> argvStrings = Launch.Argv;
  std::vector<char*> argv = PointerArray(argvStrings);
  std::vector<std::string> envStrings = Launch.Env.value_or(std::vector<std::string>{});
  std::vector<char*> env = PointerArray(envStrings);
  const TSpawnFiles files(Launch);
  const TSpawnAttributes attributes(Launch.NewSession);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], files.Get(), attributes.Get(), argv.data(),
                                Launch.Env ? env.data() : environ);
  if (rc != 0) {
    if (Error != nullptr) {
      *Error = "cannot start " + Launch.Argv[0] + ": " + std::strerror(rc);
    }
    return false;
  }
  pid_ = pid;
  group_ = Launch.NewSession;
  status_ = 0;
  usage_ = {};
  return true;
}

bool TProcess::Running() {
  if (pid_ <= 0) {
    return false;
  }
  int status = 0;
  const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    status_ = done == pid_ ? status : 0;
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<int> TProcess::WaitFor(std::chrono::milliseconds Timeout) {
  const Clock::time_point deadline = Clock::now() + Timeout;
  while (Running()) {
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return status_;
}

int TProcess::Wait() {
  if (pid_ > 0) {
    int status = 0;
    while (::wait4(pid_, &status, 0, &usage_) < 0 && errno == EINTR) {
    }
    status_ = status;
    pid_ = -1;
  }
  return status_;
}

void TProcess::Stop(std::chrono::milliseconds Grace) {
  if (!Running()) {
    return;
  }
  Signal(SIGTERM);
  if (!WaitFor(Grace)) {
    Signal(SIGKILL);
    Wait();
  }
}

void TProcess::Signal(int Number) const {
  ::kill(group_ ? -pid_ : pid_, Number);
}

int ExitCode(int Status) {
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string DescribeStatus(int Status) {
  if (WIFEXITED(Status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(Status));
  }
  if (WIFSIGNALED(Status)) {
    return "killed by signal " + std::to_string(WTERMSIG(Status));
  }
  return "stopped";
}

int RunToExit(const TLaunch& Launch) {
  TProcess process;
  return process.Start(Launch) ? ExitCode(process.Wait()) : -1;
}

std::string FindProgram(const std::string& Name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::string path = std::string(dir) + "/" + Name;
    if (::access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return {};
}

std::string ReadFileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadToEnd(int Fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(Fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}
