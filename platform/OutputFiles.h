#pragma once
// Files the program writes: an append-only file that keeps every entry even when the program is
// killed, and standard output written in as few system calls as its reader allows.

#include <cstddef>
#include <string>
#include <string_view>

// A file that only grows. Each Write goes to the system at once, whole, at the file's end.
class TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // Opens Path (a byte string in the file system's encoding) for appending, creating it when it
  // does not exist. False when that is not possible.
  bool Open(const std::string& Path);
  bool IsOpen() const { return fd_ >= 0; }
  void Write(const std::string& Text);
  void Close();

 private:
  int fd_ = -1;
};

// Lines for standard output. On a terminal each line is written as it is added; otherwise (a
// pipe, a file) lines collect until Flush, so a notification's lines leave in one write.
class TStandardOutput {
 public:
  TStandardOutput();
  ~TStandardOutput();
  TStandardOutput(const TStandardOutput&) = delete;
  TStandardOutput& operator=(const TStandardOutput&) = delete;

  // Adds the line and its line feed.
  void AddLine(std::string_view Line);
  std::size_t PendingBytes() const { return pending_.size(); }
  void Flush();

 private:
  std::string pending_;
  bool terminal_ = false;
};
