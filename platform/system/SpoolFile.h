#pragma once
// TSpoolFile: bytes put aside on disk, to be read back by their place. The file has no name: it is
// made at the first Append, in the system's folder for temporary files, and goes when the
// TSpoolFile does (or the process ends, however it ends). After a failure nothing more is kept,
// and ErrorText tells why: a caller that needs every byte back can tell it lost some.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class TSpoolFile {
 public:
  TSpoolFile();
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;

  // Puts Bytes at the end of the file; returns where they start, or nothing once the file could
  // not be made or written (a full disk).
  std::optional<std::uint64_t> Append(std::string_view Bytes);
  // Reads Size bytes from Offset into Bytes, replacing what it held. False when they cannot be
  // read back, a read past the end included; that too is a failure that ends the spool.
  bool Read(std::uint64_t Offset, std::size_t Size, std::string& Bytes);

  // Why the first failure happened, in the system's words; empty while there has been none.
  const std::string& ErrorText() const { return error_; }

 private:
  bool Ready();
  bool Fail();

  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  bool reading_ = false;  // the latest access read: a write must seek first
  std::string error_;
};
