#pragma once
// Reading a text file the way the program's command files are read: every carriage return is
// dropped wherever it stands, the first byte 26 (Ctrl-Z) ends the file, and a line is the bytes up
// to and including the next line feed. Any other byte, 0 included, is part of the text.

#include <cstddef>
#include <cstdio>
#include <string>

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens Path (a byte string in the file system's encoding) for reading. False when the path is
  // empty or the file cannot be opened.
  bool Open(const std::string& Path);
  bool IsOpen() const { return file_ != nullptr; }

  // Reads the next line, at most MaxBytes bytes counted after carriage returns are dropped: a
  // longer line comes in pieces. Returns false when nothing is left (or the file cannot be read).
  bool ReadLine(std::string& Line, std::size_t MaxBytes);

  void Close();

 private:
  std::FILE* file_ = nullptr;
  bool ended_ = false;  // Ctrl-Z seen, or end of file
};
