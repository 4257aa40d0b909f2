#pragma once
// Reading a text file the way the program's command files are read: every carriage return is
// dropped wherever it stands, the first byte 26 (Ctrl-Z) ends the file, and a line is the bytes up
// to and including the next line feed. Any other byte, 0 included, is part of the text. A list
// (the hosts file) may instead take a carriage return as a line end too, as old Mac files have it.

#include <cstddef>
#include <cstdio>
#include <string>

// What ends a line: the line feed alone (a carriage return is dropped), or a line feed, a carriage
// return or the two together, each given back as one line feed.
enum class TLineEnds { kLineFeed, kAny };

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens Path (a byte string in the file system's encoding) for reading, without waiting. False
  // when the path is empty, the file cannot be opened, or it is not a regular file (a FIFO, a
  // device such as /dev/zero, a folder).
  bool Open(const std::string& Path);
  bool IsOpen() const { return file_ != nullptr; }
  // Why the latest Open failed, in the system's words ("Permission denied").
  const std::string& ErrorText() const { return error_; }

  // Reads the next line, at most MaxBytes bytes counted after carriage returns are dropped: a
  // longer line comes in pieces. Returns false when nothing is left (or the file cannot be read).
  bool ReadLine(std::string& Line, std::size_t MaxBytes, TLineEnds Ends = TLineEnds::kLineFeed);

  void Close();

 private:
  std::FILE* file_ = nullptr;
  bool ended_ = false;  // Ctrl-Z seen, or end of file
  std::string error_;
};
