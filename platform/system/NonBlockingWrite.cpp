#include "NonBlockingWrite.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

TWriteTarget WriteTargetOf(int Fd) {
  TWriteTarget target;
  target.fd = Fd;
  struct stat status {};
  if (::fstat(Fd, &status) == 0) {
    target.socket = S_ISSOCK(status.st_mode);
    target.regularFile = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  }
  return target;
}

ssize_t WriteNow(const TWriteTarget& Target, std::string_view Text) {
  for (;;) {
    ssize_t written = 0;
    if (Target.regularFile) {
      written = ::write(Target.fd, Text.data(), Text.size());
    } else if (Target.socket) {
      written = ::send(Target.fd, Text.data(), Text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
      }
    } else {
      pollfd ready{Target.fd, POLLOUT, 0};
      const int polled = ::poll(&ready, 1, 0);
      if (polled < 0 && errno != EINTR) {
        return -1;
      }
      if (polled <= 0) {
        if (polled < 0) {
          continue;
        }
        return 0;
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
