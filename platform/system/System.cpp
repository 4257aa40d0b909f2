#include "System.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "FilePath.h"

namespace {
std::function<void(const std::string&)>& DebugSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// The longest piece of Text that goes out in one write: at most PIPE_BUF bytes, which a pipe
// with room takes whole and at once, and ending after a line feed where one is in reach, so that
// what the reader misses is whole lines.
std::size_t NextPiece(std::string_view Text) {
  if (Text.size() <= PIPE_BUF) {
    return Text.size();
  }
  const std::size_t lineEnd = Text.rfind('\n', PIPE_BUF - 1);
  return lineEnd == std::string_view::npos ? PIPE_BUF : lineEnd + 1;
}

// One write that cannot block, or -1. Standard error is shared with whoever started us, so it is
// never switched to non-blocking mode (that would change it for them too): a socket gets a
// non-blocking send, anything else a write only when poll says it can take one now. A reader that
// has gone away counts as full, so the write raises no SIGPIPE.
ssize_t WriteNow(int Fd, bool IsSocket, std::string_view Piece) {
  if (IsSocket) {
    return ::send(Fd, Piece.data(), Piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  pollfd ready{Fd, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || ready.revents != POLLOUT) {
    return -1;
  }
  return ::write(Fd, Piece.data(), Piece.size());
}

// Writes what the reader can take now and drops the rest.
void WriteWithoutBlocking(int Fd, std::string_view Text) {
  struct stat status {};
  const bool isSocket = ::fstat(Fd, &status) == 0 && S_ISSOCK(status.st_mode);
  while (!Text.empty()) {
    const ssize_t written = WriteNow(Fd, isSocket, Text.substr(0, NextPiece(Text)));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    Text.remove_prefix(static_cast<std::size_t>(written));
  }
}
}  // namespace

void OutputDebugString(const std::string& Text) {
  if (DebugSink()) {
    DebugSink()(Text);
    return;
  }
  WriteWithoutBlocking(STDERR_FILENO, Text);
}

void SetDebugOutputSink(std::function<void(const std::string& Text)> Sink) {
  DebugSink() = std::move(Sink);
}

std::uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Truncation to 32 bits is the wrap the callers expect.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is the one just found closed.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
}

bool IsSameFile(const std::string& A, const std::string& B) {
  struct stat a {};
  struct stat b {};
  if (!IsFilePath(A) || !IsFilePath(B)) {
    return false;
  }
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::uint64_t RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool MakeFolder(const std::string& Path, std::string& Error) {
  // Each missing folder from the top down; one that exists already (or appears meanwhile) is fine.
  for (std::size_t end = Path.find('/', 1);; end = Path.find('/', end + 1)) {
    const std::string folder = Path.substr(0, end);
    if (!folder.empty() && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      Error = std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) {
      break;
    }
  }
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    Error = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}
