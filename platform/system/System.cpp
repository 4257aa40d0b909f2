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
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "FilePath.h"
#include "NonBlockingWrite.h"

namespace {
std::function<void(const std::string&)>& DebugSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// Writes what the reader can take now and drops the rest: a debug line must never hold the
// program up.
void WriteWithoutBlocking(int Fd, std::string_view Text) {
  const TWriteTarget target = WriteTargetOf(Fd);
  while (!Text.empty()) {
    const ssize_t written = WriteNow(target, Text);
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

namespace {

// Path split at its last '/' into the folder ("." for none) and the name.
std::pair<std::string, std::string> SplitLast(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') {
    Path.pop_back();
  }
  const std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) {
    return {".", Path};
  }
  return {slash == 0 ? "/" : Path.substr(0, slash), Path.substr(slash + 1)};
}

// The folder at Path with its links, "." and ".." resolved as far as it exists; the folders
// still to be made follow as they are named (MakeFolder makes them one below the other).
std::string ResolvedFolder(const std::string& Path) {
  if (char* real = ::realpath(Path.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    return resolved;
  }
  const auto [parent, name] = SplitLast(Path);
  if (parent == Path) {
    return Path;
  }
  const std::string above = ResolvedFolder(parent);
  if (name.empty() || name == ".") {
    return above;
  }
  if (name == "..") {
    return SplitLast(above).first;
  }
  return (above == "/" ? "" : above) + "/" + name;
}

// FileIdentity, Links being how many links that led nowhere were followed to come to Path.
std::string IdentityOf(const std::string& Path, bool FollowLink, int Links) {
  struct stat status {};
  if ((FollowLink ? ::stat(Path.c_str(), &status) : ::lstat(Path.c_str(), &status)) == 0) {
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  const auto [folder, name] = SplitLast(Path);
  // A link that leads nowhere: opening it makes the file it names.
  constexpr int kMostLinks = 40;  // as many as the system follows
  if (FollowLink && Links < kMostLinks && ::lstat(Path.c_str(), &status) == 0 &&
      S_ISLNK(status.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(Path.c_str(), target.data(), target.size());
    if (length > 0) {
      target.resize(static_cast<std::size_t>(length));
      return IdentityOf(target.front() == '/' ? target : folder + "/" + target, true, Links + 1);
    }
  }
  return "new " + ResolvedFolder(folder) + "/" + name;
}

}  // namespace

std::string FileIdentity(const std::string& Path, bool FollowLink) {
  if (!IsFilePath(Path)) {
    return "name " + Path;
  }
  return IdentityOf(Path, FollowLink, 0);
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
