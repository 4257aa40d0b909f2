#include "ReplyLines.h"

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

// The characters since LineStart make a line; the next one starts where it ends.
inline void EndLine(TReplyBlock& Block, std::size_t& LineStart) {
  LineStart = Block.Text.size();
  Block.Ends.push_back(LineStart);
}
}  // namespace

std::string TReplyLines::Cleaned(std::string_view Text) {
  std::string cleaned;
  cleaned.reserve(Text.size());
  for (const char byte : Text) {
    if (byte == static_cast<char>(kCarriageReturn) || byte == static_cast<char>(kLineFeed)) {
      continue;
    }
    cleaned += kNeedsHandling(static_cast<unsigned char>(byte)) ? kBlank : byte;
  }
  return cleaned;
}

void TReplyLines::Add(const char* Buffer, std::int32_t Len, TReplyBlock& Block) {
  // The line being assembled goes on at the end of the block's text, and what is left unfinished
  // there at the end of the block goes back.
  std::string& text = Block.Text;
  text.assign(line_);
  Block.Ends.clear();
  std::size_t lineStart = 0;
  const auto* next = reinterpret_cast<const unsigned char*>(Buffer);
  const unsigned char* const end = next + (Len > 0 ? Len : 0);
  while (next < end) {
    if (*next == kCarriageReturn) {
      EndLine(Block, lineStart);
      ++next;
      continue;
    }
    if (*next == kLineFeed) {
      ++next;
      continue;
    }
    // Nothing is lost when a host never sends a carriage return: a full line is completed as it
    // is, and the next character starts a new one.
    const std::size_t lineLength = text.size() - lineStart;
    if (lineLength >= static_cast<std::size_t>(kMaxLineLength)) {
      EndLine(Block, lineStart);
    }
    if (kNeedsHandling(*next)) {
      text += kBlank;
      ++next;
      continue;
    }
    // Printable text up to the next byte that needs handling, as much as the line has room for,
    // goes in as it is.
    const std::size_t room = static_cast<std::size_t>(kMaxLineLength) - (text.size() - lineStart);
    const unsigned char* limit = static_cast<std::size_t>(end - next) > room ? next + room : end;
    const unsigned char* runEnd =
        bytescan::FindFirst(next, limit, kMayNeedHandling, kNeedsHandling);
    text.append(reinterpret_cast<const char*>(next), static_cast<std::size_t>(runEnd - next));
    next = runEnd;
    // A CR LF pair, where a line usually ends: both are taken here.
    if (end - next >= 2 && next[0] == kCarriageReturn && next[1] == kLineFeed) {
      EndLine(Block, lineStart);
      next += 2;
    }
  }
  line_.assign(text, lineStart);
  text.resize(lineStart);
}
