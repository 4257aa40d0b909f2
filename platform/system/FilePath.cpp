#include "FilePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenWithoutWaiting(const std::string& Path, int Flags, unsigned Mode,
                       std::string (*Refusal)(int Fd, bool IsRegularFile), std::string& Error) {
  if (!IsFilePath(Path)) {
    Error = std::strerror(ENOENT);
    return -1;
  }
  const int fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(Mode));
  if (fd < 0) {
    Error = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    Error = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    Error = std::strerror(EISDIR);
  } else {
    Error = Refusal(fd, S_ISREG(status.st_mode));
  }
  if (!Error.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}
