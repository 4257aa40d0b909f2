#include "TnTrace.h"

#include <array>
#include <utility>

#include "System.h"

namespace {

// The trace counter numbers the lines of the whole program, whichever engine writes them.
// Unsigned, so that a program running for years wraps it instead of overflowing it.
std::uint32_t traceCounter = 0;

// The counter in uppercase hexadecimal, at least four digits, and a blank.
void AppendCounter(std::string& Out, std::uint32_t Counter) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 8> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = kDigits[Counter & 0xF];
    Counter >>= 4;
  } while (Counter != 0);
  for (; count < 4; ++count) {
    digits[count] = '0';
  }
  while (count > 0) {
    Out += digits[--count];
  }
  Out += ' ';
}

}  // namespace

TTnTrace::~TTnTrace() {
  EndSession();
}

void TTnTrace::SetSink(TSink Sink, std::uint32_t MaxLinesPerSession) {
  Flush();
  sink_ = std::move(Sink);
  maxLines_ = MaxLinesPerSession;
}

void TTnTrace::Line(std::string_view Message) {
  if (sessionLines_ >= maxLines_) {
    ++heldBack_;
    return;
  }
  ++sessionLines_;
  Write(Message);
}

void TTnTrace::Flush() {
  if (pending_.empty()) {
    return;
  }
  OutputDebugString(pending_);
  pending_.clear();
}

void TTnTrace::EndSession() {
  if (heldBack_ > 0) {
    Write("Trace limit: " + std::to_string(heldBack_) +
          " more lines of this session not written\r\n");
  }
  Flush();
  sessionLines_ = 0;
  heldBack_ = 0;
}

void TTnTrace::Write(std::string_view Message) {
  if (sink_) {
    std::string line;
    AppendCounter(line, ++traceCounter);
    line += Message;
    sink_(line);
    return;
  }
  AppendCounter(pending_, ++traceCounter);
  pending_ += Message;
}
