#include "TextFile.h"

namespace {
constexpr int kCarriageReturn = '\r';
constexpr int kLineFeed = '\n';
constexpr int kEndOfText = 26;  // Ctrl-Z: everything after it is not part of the text
}  // namespace

TTextFile::~TTextFile() {
  Close();
}

bool TTextFile::Open(const std::string& Path) {
  Close();
  if (Path.empty() || Path.find('\0') != std::string::npos) {
    return false;
  }
  file_ = std::fopen(Path.c_str(), "rb");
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
