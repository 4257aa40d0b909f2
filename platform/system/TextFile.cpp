#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Exception.h"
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

void SaveTextFile(const std::string& Path, const std::string& Text) {
  errno = 0;
  std::FILE* file = IsFilePath(Path) ? std::fopen(Path.c_str(), "wb") : nullptr;
  bool written = file != nullptr && std::fwrite(Text.data(), 1, Text.size(), file) == Text.size();
  // Closing flushes what is still buffered, and may be where a full disk shows.
  if (file != nullptr && std::fclose(file) != 0) {
    written = false;
  }
  if (!written) {
    const int reason = errno != 0 ? errno : EINVAL;
    throw Exception("Cannot write \"" + Path + "\". " + std::strerror(reason));
  }
}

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

bool TTextFile::ReadLine(std::string& Line, std::size_t MaxBytes) {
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
      continue;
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
