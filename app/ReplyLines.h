#pragma once
// TReplyLines assembles the host's replies into log lines. Control bytes and everything outside
// printable ASCII become blanks; a carriage return completes the line; a line feed is ignored.
// Whatever follows the last carriage return waits for the next one, across blocks and sessions.

#include <cstdint>
#include <functional>
#include <string>

class TReplyLines {
 public:
  // The line buffer holds this many bytes: at most kMaxLineLength characters and a zero byte.
  static constexpr std::int32_t kBufferSize = 4096;
  static constexpr std::int32_t kMaxLineLength = kBufferSize - 1;

  using TLineCompleted = std::function<void(const std::string& Line)>;

  // Takes the bytes of one block in order and calls OnLine for each completed line. A line of
  // kMaxLineLength characters is completed when one more character arrives for it.
  void Add(const char* Buffer, std::int32_t Len, const TLineCompleted& OnLine);

  // The characters of the line being assembled.
  const std::string& Pending() const { return line_; }

 private:
  void Complete(const TLineCompleted& OnLine);

  std::string line_;
};
