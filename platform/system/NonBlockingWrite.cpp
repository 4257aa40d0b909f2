#include "NonBlockingWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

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

}  // namespace

TWriteTarget WriteTargetOf(int Fd, bool OwnDescriptor) {
  TWriteTarget target;
  target.fd = Fd;
  struct stat status {};
  if (::fstat(Fd, &status) != 0) {
    return target;
  }
  target.socket = S_ISSOCK(status.st_mode);
  target.regularFile = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) ||
                       (S_ISCHR(status.st_mode) && ::isatty(Fd) != 1);
  if (!OwnDescriptor || target.socket || target.regularFile) {
    return target;
  }
  // Opening the descriptor's file again gives a description of our own, whose non-blocking mode
  // no one else sees. It must be the same file: a pipe whose reader has gone cannot be opened.
  const std::string path = "/proc/self/fd/" + std::to_string(Fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat ownStatus {};
  if (own >= 0 && ::fstat(own, &ownStatus) == 0 && ownStatus.st_dev == status.st_dev &&
      ownStatus.st_ino == status.st_ino) {
    target.fd = own;
    target.ownDescriptor = true;
  } else if (own >= 0) {
    ::close(own);
  }
  return target;
}

void CloseWriteTarget(TWriteTarget& Target) {
  if (Target.ownDescriptor) {
    ::close(Target.fd);
    Target.ownDescriptor = false;
    Target.fd = -1;
  }
}

ssize_t WriteNow(const TWriteTarget& Target, std::string_view Text) {
  for (;;) {
    ssize_t written = 0;
    if (Target.regularFile) {
      written = ::write(Target.fd, Text.data(), Text.size());
    } else if (Target.ownDescriptor) {
      written = ::write(Target.fd, Text.data(), Text.size());
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
      }
    } else if (Target.socket) {
      written = ::send(Target.fd, Text.data(), Text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
      }
    } else {
      pollfd ready{Target.fd, POLLOUT, 0};
      const int polled = ::poll(&ready, 1, 0);
      if (polled < 0 && errno == EINTR) {
        continue;
      }
      if (polled <= 0) {
        return polled;  // no room now (0), or the poll failed (-1, errno set)
      }
      if ((ready.revents & POLLERR) != 0) {
        errno = EPIPE;  // a pipe whose reader has gone
        return -1;
      }
      if ((ready.revents & POLLOUT) == 0) {
        errno = (ready.revents & POLLNVAL) != 0 ? EBADF : EPIPE;
        return -1;
      }
      written = ::write(Target.fd, Text.data(), NextPiece(Text));
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written == 0 && !Text.empty() && Target.regularFile) {
      errno = ENOSPC;  // a regular file that takes nothing has no room left
      return -1;
    }
    return written;
  }
}
