#pragma once
// TTnTrace: the engine's protocol trace. Each line is the program's trace counter in at least four
// uppercase hexadecimal digits, a blank and the message. The lines are gathered and go out in one
// write when the engine flushes them (after each notification, and before any event whose handler
// could write something itself), so a host sending nothing but traced bytes costs one write per
// read instead of two per byte.
//
// The host decides how many lines there are, so a session writes at most kMaxLinesPerSession of
// them; the rest are only counted, and one line with that count is written when the session ends.

#include <cstdint>
#include <string>
#include <string_view>

class TTnTrace {
 public:
  static constexpr std::uint32_t kMaxLinesPerSession = 10000;

  TTnTrace() = default;
  TTnTrace(const TTnTrace&) = delete;
  TTnTrace& operator=(const TTnTrace&) = delete;
  // Ends the session: an engine that goes away still reports the lines it held back.
  ~TTnTrace();

  // Adds one line (the message ends in CR LF, except an "Unknown 00" line).
  void Line(std::string_view Message);
  // Writes the gathered lines, if any, in one write.
  void Flush();
  // Writes the count of the lines held back in this session, if any, and starts the next one.
  void EndSession();

 private:
  void Write(std::string_view Message);

  std::string pending_;
  std::uint32_t sessionLines_ = 0;
  std::uint64_t heldBack_ = 0;
};
