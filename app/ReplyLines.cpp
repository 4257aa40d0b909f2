#include "ReplyLines.h"

#include <algorithm>

namespace {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kLastPrintable = 126;
constexpr char kBlank = ' ';

inline bool IsLineEnd(char Byte) {
  return Byte == kCarriageReturn || Byte == kLineFeed;
}

inline char Shown(char Byte) {
  const auto value = static_cast<unsigned char>(Byte);
  return value >= kFirstPrintable && value <= kLastPrintable ? Byte : kBlank;
}
}  // namespace

void TReplyLines::Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine) {
  const char* const end = Buffer + std::max<std::int32_t>(Len, 0);
  const char* next = Buffer;
  while (next < end) {
    if (*next == kCarriageReturn) {
      Complete(OnLine);
      ++next;
      continue;
    }
    if (*next == kLineFeed) {
      ++next;
      continue;
    }
    // Nothing is lost when a host never sends a carriage return: a full line is completed as it
    // is, and the next character starts a new one.
    if (line_.size() >= static_cast<std::size_t>(kMaxLineLength)) {
      Complete(OnLine);
    }
    // The text up to the next line end, as much of it as the line has room for.
    const std::size_t room = static_cast<std::size_t>(kMaxLineLength) - line_.size();
    const char* limit = static_cast<std::size_t>(end - next) > room ? next + room : end;
    const char* runEnd = std::find_if(next, limit, IsLineEnd);
    const std::size_t at = line_.size();
    line_.resize(at + static_cast<std::size_t>(runEnd - next));
    std::transform(next, runEnd, line_.begin() + static_cast<std::ptrdiff_t>(at), Shown);
    next = runEnd;
  }
}

void TReplyLines::Complete(const TLineCompleted& OnLine) {
  // The line leaves the buffer only once the log has taken it: if that fails, the characters
  // stay, and a full line is offered again before anything is added to it.
  OnLine(line_);
  line_.clear();
}
