#include "ReplyLines.h"

#include <algorithm>
#include <cstdint>

#include "ByteScan.h"

namespace {
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kLastPrintable = 126;
constexpr unsigned char kDelete = 127;
constexpr char kBlank = ' ';

// Anything but printable ASCII: a line end, or a byte shown as a blank.
constexpr auto kNeedsHandling = [](unsigned char Byte) {
  return Byte < kFirstPrintable || Byte > kLastPrintable;
};
constexpr auto kMayNeedHandling = [](std::uint64_t Word) {
  return bytescan::AnyBelow(Word, kFirstPrintable) || bytescan::AnyHigh(Word) ||
         bytescan::AnyEqual(Word, kDelete);
};
}  // namespace

void TReplyLines::Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine) {
  const auto* next = reinterpret_cast<const unsigned char*>(Buffer);
  const unsigned char* const end = next + std::max<std::int32_t>(Len, 0);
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
    if (kNeedsHandling(*next)) {
      line_ += kBlank;
      ++next;
      continue;
    }
    // Printable text up to the next byte that needs handling, as much as the line has room for,
    // goes in as it is.
    const std::size_t room = static_cast<std::size_t>(kMaxLineLength) - line_.size();
    const unsigned char* limit = static_cast<std::size_t>(end - next) > room ? next + room : end;
    const unsigned char* runEnd =
        bytescan::FindFirst(next, limit, kMayNeedHandling, kNeedsHandling);
    line_.append(reinterpret_cast<const char*>(next), static_cast<std::size_t>(runEnd - next));
    next = runEnd;
  }
}

void TReplyLines::Complete(const TLineCompleted& OnLine) {
  // The line leaves the buffer only once the log has taken it: if that fails, the characters
  // stay, and a full line is offered again before anything is added to it.
  OnLine(line_);
  line_.clear();
}
