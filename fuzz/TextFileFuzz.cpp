// Fuzz target for the command-file reader.
//
// The input is the file. Read in pieces of at most 1023 bytes, it must give pieces that are never
// empty and never longer, that end at a line feed or at 1023 bytes (only the last may end short of
// both), and that put together are the file's text: its bytes up to the first byte 26, without
// carriage returns.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TextFile.h"

namespace {

constexpr std::size_t kMaxPiece = 1023;

std::string TheText(std::string Bytes) {
  Bytes.erase(std::find(Bytes.begin(), Bytes.end(), '\x1a'), Bytes.end());
  Bytes.erase(std::remove(Bytes.begin(), Bytes.end(), '\r'), Bytes.end());
  return Bytes;
}

// One scratch file for the whole run, rewritten for each input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_textfile_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
      std::abort();
    }
    ::close(fd);
    return std::string(name);
  }();
  return path;
}

void Write(const std::string& Path, const std::uint8_t* Data, std::size_t Size) {
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  if (file == nullptr || std::fwrite(Data, 1, Size, file) != Size || std::fclose(file) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string& path = ScratchPath();
  Write(path, Data, Size);

  TTextFile file;
  if (!file.Open(path)) {
    std::abort();
  }
  std::string joined;
  std::string piece;
  bool lastWasShort = false;
  while (file.ReadLine(piece, kMaxPiece)) {
    const bool endsLine = piece.back() == '\n';
    if (lastWasShort || piece.size() > kMaxPiece ||
        piece.find('\n') < piece.size() - 1) {  // a line feed only at the end
      std::abort();
    }
    lastWasShort = !endsLine && piece.size() < kMaxPiece;
    joined += piece;
  }
  if (joined != TheText(std::string(reinterpret_cast<const char*>(Data), Size))) {
    std::abort();
  }
  return 0;
}
