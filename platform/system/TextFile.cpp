#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FilePath.h"

namespace {
constexpr int kCarriageReturn = '\r';
constexpr int kLineFeed = '\n';
constexpr int kEndOfText = 26;  // Ctrl-Z: everything after it is not part of the text

// Only a regular file is a command file: a FIFO would keep the window's thread waiting for its
// writer, and a device such as /dev/zero never ends. Error tells why a file is not taken.
std::FILE* OpenRegularFile(const std::string& Path, std::string& Error) {
  const int fd = OpenWithoutWaiting(
      Path, O_RDONLY, 0,
      [](int, bool IsRegularFile) {
        return std::string(IsRegularFile ? "" : "not a regular file");
      },
      Error);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    Error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}
}  // namespace

TTextFile::~TTextFile() {
  Close();
}

bool TTextFile::Open(const std::string& Path) {
  Close();
  error_.clear();
  file_ = OpenRegularFile(Path, error_);
  ended_ = false;
  return file_ != nullptr;
}

bool TTextFile::ReadLine(std::string& Line, std::size_t MaxBytes, TLineEnds Ends) {
  Line.clear();
  if (file_ == nullptr || ended_) {
    return false;
  }
  while (Line.size() < MaxBytes) {
    const int byte = std::getc(file_);
    if (byte == EOF || byte == kEndOfText) {
      // A read error ends the text like its end does.
      ended_ = true;
      break;
    }
    if (byte == kCarriageReturn) {
      if (Ends == TLineEnds::kLineFeed) {
        continue;
      }
      // The line feed of a CR LF pair belongs to the same line end.
      if (const int next = std::getc(file_); next != kLineFeed && next != EOF) {
        std::ungetc(next, file_);
      }
      Line += static_cast<char>(kLineFeed);
      break;
    }
    Line += static_cast<char>(byte);
    if (byte == kLineFeed) {
      break;
    }
  }
  return !Line.empty();
}

void TTextFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
