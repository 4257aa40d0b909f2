#include "ReplyLines.h"

namespace {
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kLastPrintable = 126;
constexpr char kBlank = ' ';
}  // namespace

void TReplyLines::Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine) {
  for (std::int32_t i = 0; i < Len; ++i) {
    const auto byte = static_cast<unsigned char>(Buffer[i]);
    switch (byte) {
      case kCarriageReturn:
        Complete(OnLine);
        continue;
      case kLineFeed:
        continue;
      default:
        break;
    }
    // Nothing is lost when a host never sends a carriage return: a full line is completed as it
    // is, and this character starts the next one.
    if (static_cast<std::int32_t>(line_.size()) >= kMaxLineLength) {
      Complete(OnLine);
    }
    const bool printable = byte >= kFirstPrintable && byte <= kLastPrintable;
    line_ += printable ? static_cast<char>(byte) : kBlank;
  }
}

void TReplyLines::Complete(const TLineCompleted& OnLine) {
  // The line leaves the buffer only once the log has taken it: if that fails, the characters
  // stay, and a full line is offered again before anything is added to it.
  OnLine(line_);
  line_.clear();
}
