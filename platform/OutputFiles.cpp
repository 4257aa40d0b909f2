/*
 * Both classes send their bytes through WriteAll, which loops over write until the text is out or
 * the descriptor fails. TAppendFile passes text on at once, while TStandardOutput gathers lines in
 * pending_ and empties it in Flush, which its destructor also calls.
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "FilePath.h"

namespace {

// Writes all of Text unless the descriptor fails; a reader that went away loses the rest.
void WriteAll(int Fd, const std::string& Text) {
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    // A write may take only part: if 4 of 10 bytes went out, the next pass starts at offset 4.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

TAppendFile::~TAppendFile() {
  Close();
}

bool TAppendFile::Open(const std::string& Path) {
  Close();
  if (!IsFilePath(Path)) {
    return false;
  }
  constexpr mode_t kReadWriteForAll = 0666;  // less the umask
  fd_ = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kReadWriteForAll);
  return fd_ >= 0;
}

void TAppendFile::Write(const std::string& Text) {
  if (fd_ >= 0) {
    WriteAll(fd_, Text);
  }
}

void TAppendFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks the file closed, so a second Close cannot hit a descriptor number the system has since
    // reused.
    fd_ = -1;
  }
}

TStandardOutput::TStandardOutput() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

TStandardOutput::~TStandardOutput() {
  Flush();
}

void TStandardOutput::AddLine(std::string_view Line) {
  pending_ += Line;
  pending_ += '\n';
  if (terminal_) {
    Flush();
  }
}

void TStandardOutput::Flush() {
  if (!pending_.empty()) {
    WriteAll(STDOUT_FILENO, pending_);
    pending_.clear();
  }
}
