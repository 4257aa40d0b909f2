// The protocol trace: its line format, one write for the lines gathered, the limit per session,
// and standard error on a pipe that nobody reads.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TnCnx.h"
#include "TnTrace.h"
#include "TraceRecorder.h"

namespace {

// A trace line's counter: at least four upper-case hexadecimal digits.
bool IsCounter(const std::string& Text) {
  return Text.size() >= 4 && Text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(TnTraceTest, CounterIsUppercaseHexOfAtLeastFourDigitsAndKeepsCounting) {
  TraceRecorder recorder;
  {
    TTnTrace trace;
    // 0x10001 lines over several sessions, none of them past the limit.
    for (std::uint32_t line = 1; line <= 0x10001; ++line) {
      trace.Line("TNCH_IP\r\n");
      if (line % TTnTrace::kMaxLinesPerSession == 0) {
        trace.EndSession();
      }
    }
  }
  ASSERT_EQ(recorder.lines.size(), 0x10001u);
  unsigned long previous = 0;
  for (std::size_t i = 0; i < recorder.lines.size(); ++i) {
    const TraceRecorder::TLine& line = recorder.lines[i];
    ASSERT_TRUE(IsCounter(line.counter)) << line.counter;
    const unsigned long value = std::stoul(line.counter, nullptr, 16);
    if (i > 0) {
      ASSERT_EQ(value, previous + 1);
    }
    previous = value;
    ASSERT_EQ(line.message, "TNCH_IP\r\n");
  }
  EXPECT_GE(previous, 0x10001u);
  EXPECT_EQ(recorder.lines.back().counter.size(), 5u);
}

// Lines gathered between flushes go out as one write, with the bytes the lines written one by
// one would have given.
TEST(TnTraceTest, GatheredLinesGoOutInOneWrite) {
  TraceRecorder recorder;
  TTnTrace trace;
  trace.Line("TNCH_EOR\r\n");
  trace.Line("Unknown 00 '");
  trace.Line("TNCH_EL\r\n");
  EXPECT_TRUE(recorder.writes.empty());
  trace.Flush();
  trace.Flush();
  ASSERT_EQ(recorder.writes.size(), 1u);
  ASSERT_EQ(recorder.lines.size(), 3u);
  const std::string& first = recorder.lines[0].counter;
  EXPECT_EQ(recorder.writes[0], first + " TNCH_EOR\r\n" + recorder.lines[1].counter +
                                    " Unknown 00 '" + recorder.lines[2].counter + " TNCH_EL\r\n");
  EXPECT_EQ(recorder.lines[1].message, "Unknown 00 '");
}

// A host decides how many lines the trace gets: past the limit a session's lines are counted,
// and the count is written when the session ends. The next session writes again.
TEST(TnTraceTest, SessionPastTheLimitWritesTheCountWhenItEnds) {
  TraceRecorder recorder;
  TTnTrace trace;
  for (std::uint32_t line = 0; line < TTnTrace::kMaxLinesPerSession + 5; ++line) {
    trace.Line("TNCH_AO\r\n");
    trace.Flush();
  }
  EXPECT_EQ(recorder.lines.size(), TTnTrace::kMaxLinesPerSession);
  trace.EndSession();
  ASSERT_EQ(recorder.lines.size(), TTnTrace::kMaxLinesPerSession + 1);
  EXPECT_EQ(recorder.lines.back().message,
            "Trace limit: 5 more lines of this session not written\r\n");
  trace.EndSession();  // a session within the limit ends without a count
  trace.Line("TNCH_AO\r\n");
  trace.Flush();
  ASSERT_EQ(recorder.lines.size(), TTnTrace::kMaxLinesPerSession + 2);
  EXPECT_EQ(recorder.lines.back().message, "TNCH_AO\r\n");
}

// An owner with a place of its own for the trace gets each line whole, with its counter, as it is
// added; the debug output gets none. The owner's limit holds per session, with the count at its
// end.
TEST(TnTraceTest, SinkGetsEachLineWithinItsOwnLimit) {
  TraceRecorder recorder;
  std::vector<std::string> sunk;
  TTnTrace trace;
  trace.SetSink([&](std::string_view Line) { sunk.emplace_back(Line); }, 2);
  for (const char* message : {"TNCH_EOR\r\n", "Unknown 00 '", "TNCH_EL\r\n", "TNCH_IP\r\n"}) {
    trace.Line(message);
  }
  ASSERT_EQ(sunk.size(), 2u);
  EXPECT_TRUE(IsCounter(sunk[0].substr(0, sunk[0].find(' '))));
  EXPECT_EQ(sunk[0].substr(sunk[0].find(' ')), " TNCH_EOR\r\n");
  EXPECT_EQ(sunk[1].substr(sunk[1].find(' ')), " Unknown 00 '");
  trace.EndSession();
  ASSERT_EQ(sunk.size(), 3u);
  EXPECT_EQ(sunk[2].substr(sunk[2].find(' ')),
            " Trace limit: 2 more lines of this session not written\r\n");
  trace.Line("TNCH_AO\r\n");
  EXPECT_EQ(sunk.size(), 4u);
  trace.Flush();
  EXPECT_TRUE(recorder.writes.empty());
}

// Standard error on a pipe that nobody reads: a host sending nothing but traced bytes must not
// stop the engine, which drops what the pipe cannot take. What does reach the pipe is whole lines.
TEST(TnTraceTest, EngineDoesNotBlockOnAStandardErrorNobodyReads) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedStderr = ::dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_GE(::dup2(pipeEnds[1], STDERR_FILENO), 0);
  {
    TTnCnx engine(nullptr);
    const std::string bare(TTnCnx::kReadSize, '\xF4');  // bare IP bytes: one trace line each
    for (int read = 0; read < 64; ++read) {
      engine.ProcessReceived(bare.data(), TTnCnx::kReadSize);
    }
  }
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  ::close(pipeEnds[1]);
  std::string piped;
  char chunk[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
    piped.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  EXPECT_GT(piped.size(), 0u);
  EXPECT_LE(piped.size(), 1u << 20);
  const std::string kTail = " TNCH_IP\r";
  std::size_t at = 0;
  for (std::size_t end; (end = piped.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = piped.substr(at, end - at);
    ASSERT_TRUE(line.size() > kTail.size() && line.ends_with(kTail) &&
                IsCounter(line.substr(0, line.size() - kTail.size())))
        << line;
  }
  EXPECT_EQ(at, piped.size());
}

}  // namespace
