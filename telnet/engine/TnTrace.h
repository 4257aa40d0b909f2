#pragma once
// TTnTrace: the engine's protocol trace. Each line is the program's trace counter in at least four
// uppercase hexadecimal digits, a blank and the message. The lines are gathered and go out in one
// write when the engine flushes them (after each notification, and before any event whose handler
// could write something itself), so a host sending nothing but traced bytes costs one write per
// read instead of two per byte.
//
// The host decides how many lines there are, so a session writes at most kMaxLinesPerSession of
// them; the rest are only counted, and one line with that count is written when the session ends.
//
// An owner that has a place of its own for the lines (batch mode, which says each as a message of
// its host) sets a sink: each line then goes to it as it is added, whole, and the limit is the
// owner's.

#include <cstdint>
#include <functional>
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

  // One line: the counter, a blank and the message, as the debug output would have it.
  using TSink = std::function<void(std::string_view Line)>;
  // Sends the lines to Sink instead of the debug output, at most MaxLinesPerSession of them in a
  // session.
  void SetSink(TSink Sink, std::uint32_t MaxLinesPerSession);

  // Adds one line (the message ends in CR LF, except an "Unknown 00" line).
  void Line(std::string_view Message);
  // Writes the gathered lines, if any, in one write.
  void Flush();
  // Writes the count of the lines held back in this session, if any, and starts the next one.
  void EndSession();

 private:
  void Write(std::string_view Message);

  std::string pending_;
  TSink sink_;
  std::uint32_t maxLines_ = kMaxLinesPerSession;
  std::uint32_t sessionLines_ = 0;
  std::uint64_t heldBack_ = 0;
};
