#include "SpoolFile.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

TSpoolFile::TSpoolFile() = default;

TSpoolFile::~TSpoolFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::optional<std::uint64_t> TSpoolFile::Append(std::string_view Bytes) {
  if (!Ready()) {
    return std::nullopt;
  }
  errno = 0;
  // Reads and writes share the stream: a seek must come between them. Between writes it would
  // only cost the stream its buffering.
  if (reading_ && ::fseeko(file_, 0, SEEK_END) != 0) {
    Fail();
    return std::nullopt;
  }
  reading_ = false;
  if (std::fwrite(Bytes.data(), 1, Bytes.size(), file_) != Bytes.size()) {
    Fail();
    return std::nullopt;
  }
  const std::uint64_t offset = size_;
  size_ += Bytes.size();
  return offset;
}

bool TSpoolFile::Read(std::uint64_t Offset, std::size_t Size, std::string& Bytes) {
  errno = 0;
  if (file_ == nullptr || ::fseeko(file_, static_cast<off_t>(Offset), SEEK_SET) != 0) {
    return Fail();
  }
  reading_ = true;
  Bytes.resize(Size);
  return std::fread(Bytes.data(), 1, Size, file_) == Size || Fail();
}

bool TSpoolFile::Ready() {
  if (file_ == nullptr && error_.empty()) {
    errno = 0;
    file_ = std::tmpfile();
    if (file_ == nullptr) {
      Fail();
    }
  }
  return file_ != nullptr && error_.empty();
}

// The system's reason; a read that finds the file shorter than written sets none.
bool TSpoolFile::Fail() {
  if (error_.empty()) {
    const int reason = errno != 0 ? errno : EIO;
    error_ = std::strerror(reason);
  }
  return false;
}
