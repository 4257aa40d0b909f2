#include "OutputFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include "DispatchGuard.h"
#include "FilePath.h"
#include "NonBlockingWrite.h"

namespace {

// Writes all of Text. Returns 0, or the errno of the write that failed; Done counts the bytes
// the system took before it.
int WriteAll(int Fd, std::string_view Text, std::size_t& Done) {
  Done = 0;
  while (Done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      return ENOSPC;  // a regular file that takes nothing has no room left
    }
    Done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Only a regular file or a terminal is appended to: a FIFO or a socket could block a write or end
// the program by SIGPIPE.
std::string NotRegularFileOrTerminal(int Fd, bool IsRegularFile) {
  return IsRegularFile || ::isatty(Fd) == 1 ? "" : "not a regular file or a terminal";
}

}  // namespace

TAppendFile::~TAppendFile() {
  Close();
}

bool TAppendFile::Open(const std::string& Path, bool Truncate, TLinks Links) {
  Close();
  constexpr unsigned kReadWriteForAll = 0666;  // less the umask
  const int openFlags = O_WRONLY | O_APPEND | O_CREAT | (Truncate ? O_TRUNC : 0) |
                        (Links == TLinks::kRefuse ? O_NOFOLLOW : 0);
  // A FIFO with no reader fails at once (ENXIO) instead of waiting for one.
  const int fd =
      OpenWithoutWaiting(Path, openFlags, kReadWriteForAll, NotRegularFileOrTerminal, error_);
  if (fd < 0) {
    // The system's "Too many levels of symbolic links" would hide what was refused.
    struct stat status {};
    if (Links == TLinks::kRefuse && ::lstat(Path.c_str(), &status) == 0 &&
        S_ISLNK(status.st_mode)) {
      error_ = "a symbolic link, which is not followed";
    }
    return false;
  }
  // Entries go out whole: a terminal that is busy is waited for rather than cut short.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  fd_ = fd;
  return true;
}

bool TAppendFile::Write(const std::string& Text) {
  if (fd_ < 0) {
    return false;
  }
  std::size_t done = 0;
  const int reason = WriteAll(fd_, Text, done);
  if (reason == 0) {
    return true;
  }
  if (done > 0) {
    // Part of the entry reached the file: cut it off, so whoever reads the file finds whole
    // entries only. The file is opened for appending, so the part is at its end.
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) >= done) {
      // Should the cut fail, the part stays; the failed write is reported all the same.
      [[maybe_unused]] const int cut = ::ftruncate(fd_, status.st_size - static_cast<off_t>(done));
    }
  }
  return Fail(reason);
}

void TAppendFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TAppendFile::Fail(int Errno) {
  error_ = std::strerror(Errno);
  return false;
}

struct TStandardOutput::Impl {
  TWriteTarget target;
  std::unique_ptr<QSocketNotifier> room;  // while bytes wait for the reader
};

TStandardOutput::TStandardOutput() : d_(std::make_unique<Impl>()) {
  d_->target = WriteTargetOf(STDOUT_FILENO, true);
  if (d_->target.ownDescriptor) {
    // A reader that has gone is a failed write (EPIPE) to report, not a reason to die.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction earlier {};
    if (::sigaction(SIGPIPE, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_DFL) {
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  }
  terminal_ = ::isatty(STDOUT_FILENO) == 1;
}

TStandardOutput::~TStandardOutput() {
  Flush();
  d_->room.reset();
  CloseWriteTarget(d_->target);
}

void TStandardOutput::AddLine(std::string_view Line, std::string_view Prefix) {
  pending_ += Prefix;
  pending_ += Line;
  pending_ += '\n';
  if (terminal_) {
    Flush();
  }
}

bool TStandardOutput::Flush() {
  if (Failed()) {
    Drop();
    return false;
  }
  WriteWhatFits();
  return !Failed();
}

std::size_t TStandardOutput::Drop() {
  const std::size_t dropped = PendingBytes();
  pending_.clear();
  sent_ = 0;
  WaitForRoom(false);
  return dropped;
}

void TStandardOutput::WriteWhatFits() {
  while (PendingBytes() > 0) {
    const ssize_t written =
        WriteNow(d_->target, std::string_view(pending_).substr(sent_, PendingBytes()));
    if (written < 0) {
      error_ = std::strerror(errno);
      Drop();
      return;
    }
    if (written == 0) {
      break;
    }
    sent_ += static_cast<std::size_t>(written);
  }
  if (PendingBytes() == 0) {
    pending_.clear();
    sent_ = 0;
  } else if (sent_ >= pending_.size() / 2) {
    // What was written goes, once it is the larger part: the queue moves, never copies per write.
    pending_.erase(0, sent_);
    sent_ = 0;
  }
  WaitForRoom(PendingBytes() > 0);
}

// The descriptor's notifier watches for room only while bytes wait: a pipe with room would
// otherwise wake the loop on every pass.
void TStandardOutput::WaitForRoom(bool Wait) {
  waiting_ = Wait;
  if (!Wait) {
    if (d_->room) {
      d_->room->setEnabled(false);
    }
    return;
  }
  if (!d_->room) {
    d_->room = std::make_unique<QSocketNotifier>(d_->target.fd, QSocketNotifier::Write);
    QObject::connect(d_->room.get(), &QSocketNotifier::activated, [this] {
      DispatchGuarded([this] {
        WriteWhatFits();
        if (OnProgress) {
          OnProgress();
        }
      });
    });
  }
  d_->room->setEnabled(true);
}
