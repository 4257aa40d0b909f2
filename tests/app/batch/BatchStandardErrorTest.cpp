// Standard error in batch mode stays a list of the program's own messages: the protocol trace of
// a host that sends commands the engine does not know is said as that host's messages, escaped
// and bounded; and on a terminal shared with standard output, no reply line lands on the progress
// line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TableText.h"
#include "UtilityRun.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kProgram = "telnet-test-utility: ";
// IAC NOP: a command the engine drops, and traces as one it does not know.
const std::string kNop = "\xFF\xF1";
constexpr int kNops = 50000;
// The trace lines of one host said before the rest are only counted.
constexpr int kTraceLinesShown = 20;

class BatchStandardErrorTest : public BatchFixture {};

// The trace's lines for Host (empty: a run of one host, whose messages name none), in order.
std::vector<std::string> TraceLines(const std::string& Err, const std::string& Host) {
  const std::string start = kProgram + (Host.empty() ? "" : Host + ": ") + "trace ";
  std::vector<std::string> lines;
  for (const std::string& line : TextLines(Err)) {
    if (line.rfind(start, 0) == 0) {
      lines.push_back(line.substr(start.size()));
    }
  }
  return lines;
}

// Each host's trace: twenty lines, each with its counter and the command escaped, then one that
// counts the rest; every line of standard error before the table is a message of the program's.
void ExpectBoundedTrace(const std::string& Err, const std::string& Host) {
  const std::vector<std::string> lines = TraceLines(Err, Host);
  ASSERT_EQ(lines.size(), kTraceLinesShown + 1u) << Err;
  for (int i = 0; i < kTraceLinesShown; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(line.substr(line.find(' ')), R"( Unknown F1 '\xF1')") << line;
    EXPECT_GE(line.find(' '), 4u) << line;
  }
  const std::string& last = lines.back();
  EXPECT_EQ(last.substr(last.find(' ')),
            " Trace limit: " + std::to_string(kNops - kTraceLinesShown) +
                " more lines of this session not written");
}

// Two hosts send 50 000 commands the engine does not know before their banner, and one alone:
// standard error holds no raw byte, and no line that is not the program's.
TEST_F(BatchStandardErrorTest, TraceIsTheHostsMessagesEscapedAndBounded) {
  std::string flood;
  for (int i = 0; i < kNops; ++i) {
    flood += kNop;
  }
  std::vector<std::unique_ptr<ScriptedHost>> hosts;
  std::vector<std::string> texts;
  for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
    hosts.push_back(std::make_unique<ScriptedHost>(address));
    ASSERT_TRUE(hosts.back()->Listening()) << hosts.back()->Error();
    hosts.back()->SetOnConnect(flood + "READY\r\n");
    texts.push_back(std::string(address) + ":" + std::to_string(hosts.back()->Port()));
  }
  const std::string file = WriteFile("commands.txt", "ATZ\n");
  const TOutcome many = RunUtility(
      {"--batch", "--file", file, "--settle", "100", "--host", texts[0], "--host", texts[1]});
  EXPECT_EQ(many.exitCode, 0) << many.err;
  for (const std::string& text : texts) {
    ExpectBoundedTrace(many.err, text);
    EXPECT_NE(many.out.find(text + ": READY\n"), std::string::npos) << many.out;
  }
  for (const std::string& line : TextLines(many.err)) {
    if (line.rfind("HOST ", 0) == 0) {
      break;  // the table
    }
    EXPECT_EQ(line.rfind(kProgram, 0), 0u) << line;
  }

  const TOutcome one =
      RunUtility({"--batch", "--file", file, "--settle", "100", "--host", texts[0]});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  ExpectBoundedTrace(one.err, "");
  EXPECT_EQ(TraceLines(one.err, "").front(), R"(0001 Unknown F1 '\xF1')");
  EXPECT_EQ(TextLines(one.err).back(), "PASS");
  EXPECT_EQ(one.out, "READY\n");

  for (const TOutcome* outcome : {&many, &one}) {
    for (const char c : outcome->err) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a raw byte on standard error";
    }
  }
}

// Standard output and standard error on one terminal, the progress line shown: every reply line
// and every message starts a line of its own, never the end of the progress line.
TEST_F(BatchStandardErrorTest, ReplyLinesNeverShareTheProgressLine) {
  std::vector<std::unique_ptr<ScriptedHost>> hosts;
  std::vector<std::unique_ptr<TModem>> modems;
  std::vector<std::string> texts;
  for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    hosts.push_back(std::make_unique<ScriptedHost>(address));
    ASSERT_TRUE(hosts.back()->Listening()) << hosts.back()->Error();
    modems.push_back(std::make_unique<TModem>(*hosts.back()));
    texts.push_back(std::string(address) + ":" + std::to_string(hosts.back()->Port()));
  }
  // script(1) runs the utility with standard output and error on one pseudo-terminal.
  std::string command = std::string("'") + TTU_UTILITY_PATH + "' --batch --settle 0 --file '" +
                        WriteFile("commands.txt", "ATZ\nATI\n") + "'";
  for (const std::string& text : texts) {
    command += " --host " + text;
  }
  const std::string typescript = PathOf("typescript");
  const TOutcome outcome =
      RunProgram(QStringLiteral("script"), {"-qfec", command, typescript}, {}, [&](QProcess&) {
        for (const auto& modem : modems) {
          modem->Step();
        }
      });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
  const std::string shown = ReadFile(typescript);
  EXPECT_NE(shown.find("\r0/4 done, 0 passed, 0 failed\033[K"), std::string::npos) << shown;
  const auto startsALine = [&](std::size_t At) {
    const std::string before = shown.substr(0, At);
    return before.empty() || before.back() == '\n' ||
           (before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0);
  };
  int replies = 0;
  for (const std::string& text : texts) {
    for (std::size_t at = shown.find(text + ": "); at != std::string::npos;
         at = shown.find(text + ": ", at + 1)) {
      if (at >= kProgram.size() &&
          shown.compare(at - kProgram.size(), kProgram.size(), kProgram) == 0) {
        continue;  // a message, checked below
      }
      ++replies;
      EXPECT_TRUE(startsALine(at)) << "a reply line shares a line: " << shown;
    }
  }
  EXPECT_EQ(replies, 4 * 4);
  for (std::size_t at = shown.find(kProgram); at != std::string::npos;
       at = shown.find(kProgram, at + 1)) {
    EXPECT_TRUE(startsALine(at)) << "a message shares a line: " << shown;
  }
}

}  // namespace
