#include "HostProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Starts Program (a path, or a name looked up on PATH) with the given descriptors as its
// standard input and output; the child inherits standard error.
pid_t Spawn(const std::vector<std::string>& Args, int StdIn, int StdOut) {
  std::vector<std::string> args = Args;
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, StdIn, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, StdOut, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Reap(pid_t Pid) {
  int status = 0;
  while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BenchClock::time_point FromNanoseconds(std::int64_t Ns) {
  return BenchClock::time_point(std::chrono::nanoseconds(Ns));
}

}  // namespace

THostProcess::THostProcess(const std::vector<std::string>& Args) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> args{TTU_FLOOD_HOST};
  args.insert(args.end(), Args.begin(), Args.end());
  pid_ = Spawn(args, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  toHost_ = in[1];
  fromHost_ = out[0];
  if (pid_ < 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  // The first line is "port P".
  std::string line;
  char c = 0;
  while (::read(fromHost_, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  if (line.rfind("port ", 0) != 0) {
    throw std::runtime_error("the host did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

THostProcess::~THostProcess() {
  if (pid_ >= 0) {
    Finish();
  }
}

THostReport THostProcess::Finish() {
  ::close(toHost_);  // the host's cue to report and exit
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fromHost_, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fromHost_);
  Reap(pid_);
  pid_ = -1;

  THostReport report;
  std::istringstream lines(text);
  std::string kind;
  std::int64_t time = 0;
  while (lines >> kind) {
    if (kind == "total") {
      lines >> report.floodBytes;
      continue;
    }
    lines >> time;
    if (kind == "accept") {
      report.accepted = FromNanoseconds(time);
    } else if (kind == "sent") {
      std::uint64_t bytes = 0;
      lines >> bytes;
      report.sent = FromNanoseconds(time);
    } else if (kind == "recv") {
      std::size_t bytes = 0;
      lines >> bytes;
      report.received.push_back({FromNanoseconds(time), bytes});
    } else if (kind == "closed") {
      report.closed = FromNanoseconds(time);
    }
  }
  return report;
}

int RunToExit(const std::vector<std::string>& Args) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = Spawn(Args, null, null);
  ::close(null);
  return pid < 0 ? -1 : Reap(pid);
}
