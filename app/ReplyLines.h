#pragma once
// TReplyLines assembles the host's replies into log lines. Control bytes and everything outside
// printable ASCII become blanks; a carriage return completes the line; a line feed is ignored.
// Whatever follows the last carriage return waits for the next one, across blocks and sessions.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ByteScan.h"

class TReplyLines {
 public:
  // The line buffer holds this many bytes: at most kMaxLineLength characters and a zero byte.
  static constexpr std::int32_t kBufferSize = 4096;
  static constexpr std::int32_t kMaxLineLength = kBufferSize - 1;

  using TLineCompleted = std::function<void(std::string_view Line)>;

  // Takes the bytes of one block in order and calls OnLine for each completed line. A line of
  // kMaxLineLength characters is completed when one more character arrives for it.
  void Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine);
  // The same for any callable OnLine(std::string_view), which is inlined: a flood of short lines
  // would otherwise cost a call through a function object for every line. A line is valid only
  // for the call.
  template <class TOnLine>
  void AddEach(const char* Buffer, std::int32_t Len, TOnLine&& OnLine);

  // The characters of the line being assembled.
  const std::string& Pending() const { return line_; }

 private:
  static constexpr unsigned char kCarriageReturn = 13;
  static constexpr unsigned char kLineFeed = 10;
  static constexpr unsigned char kFirstPrintable = 32;
  static constexpr unsigned char kLastPrintable = 126;
  static constexpr unsigned char kDelete = 127;
  static constexpr char kBlank = ' ';

  // Anything but printable ASCII: a line end, or a byte shown as a blank.
  static constexpr auto kNeedsHandling = [](unsigned char Byte) {
    return Byte < kFirstPrintable || Byte > kLastPrintable;
  };
  static constexpr auto kMayNeedHandling = [](std::uint64_t Word) {
    return bytescan::AnyBelow(Word, kFirstPrintable) || bytescan::AnyHigh(Word) ||
           bytescan::AnyEqual(Word, kDelete);
  };

  std::string line_;
};

template <class TOnLine>
void TReplyLines::AddEach(const char* Buffer, std::int32_t Len, TOnLine&& OnLine) {
  const auto* next = reinterpret_cast<const unsigned char*>(Buffer);
  const unsigned char* const end = next + (Len > 0 ? Len : 0);
  // The line leaves the buffer only once OnLine has taken it: if that fails, the characters
  // stay, and a full line is offered again before anything is added to it.
  const auto complete = [&] {
    OnLine(std::string_view(line_));
    line_.clear();
  };
  while (next < end) {
    if (*next == kCarriageReturn) {
      complete();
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
      complete();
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
    // A whole line inside the block, plain text up to its carriage return, goes out as it stands
    // in the block, without passing through the line buffer (unless it is refused).
    if (line_.empty() && runEnd < end && *runEnd == kCarriageReturn) {
      const std::string_view line(reinterpret_cast<const char*>(next),
                                  static_cast<std::size_t>(runEnd - next));
      try {
        OnLine(line);
      } catch (...) {
        line_.assign(line);
        throw;
      }
      next = runEnd + 1;
      // The line feed of a CR LF pair is ignored: passed over here, where it usually stands.
      if (next < end && *next == kLineFeed) {
        ++next;
      }
      continue;
    }
    line_.append(reinterpret_cast<const char*>(next), static_cast<std::size_t>(runEnd - next));
    next = runEnd;
  }
}
