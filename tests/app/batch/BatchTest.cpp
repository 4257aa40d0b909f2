// The utility's own binary on the command line: batch runs against the scripted host (exit codes,
// standard output, the checks, the transcript, prompt pacing), usage errors, help and version,
// runs with no display at all, and the window's options.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UtilityRun.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"
#include "support/TestFiles.h"

namespace {

// ---- Batch runs: exit codes, standard output and the summary ----

enum class THostPart { kModem, kHangsUpAfterFirst, kRefusing };

// A row of the batch table. The test compares exitCode and out in full but err only as a prefix,
// so a row may stop before the part of a message that depends on the system, as the Refused row
// does after "Connection failed: ".
struct TBatchCase {
  // Becomes the last part of the generated test's name, so it must be unique in the table and hold
  // only characters gtest accepts in a test name: letters, digits and underscores.
  const char* name;
  THostPart host;
  std::string commandFile;
  std::vector<std::string> args;  // besides --batch, --host and --file
  int exitCode;
  std::string out;
  std::string err;  // the start of standard error
};

// Joins the fixture's helpers (WriteFile, PathOf, RunUtility) with gtest's parameter access, so
// that one body serves all the rows of the table below.
class BatchRunTest : public BatchFixture, public ::testing::WithParamInterface<TBatchCase> {};

// Sets up one host per row, points the utility at it, and steps the modem from the callback handed
// to RunUtility, so that host and utility make progress in the same run. The row decides which
// host is met and which options follow the common ones.
TEST_P(BatchRunTest, ExitsWithItsCodeAndPrintsTheReplies) {
  const TBatchCase& row = GetParam();
  ScriptedHost host;
  TModem modem(host);
  // Registered for each row, though only FailOnMatches sends AT+BAD. That row needs an ERROR reply
  // for --fail-on to hit after a first command that went well.
  modem.Answer("AT+BAD", "ERROR");
  // Lives until the end of the test, so the port stays reserved for refusing while the utility
  // runs. Its address is used only by the kRefusing row.
  const RefusingPort refusing;
  std::string hostText = HostText(host);
  // Must come before the arguments are built: hostText is copied into them, so a later change
  // would not reach the utility. The hang-up case changes the modem's behaviour and leaves the
  // address alone.
  switch (row.host) {
    case THostPart::kModem:
      break;
    case THostPart::kHangsUpAfterFirst:
      modem.HangUpAfterFirst();
      break;
    case THostPart::kRefusing:
      hostText = "127.0.0.1:" + refusing.PortText();
      break;
  }
  std::vector<std::string> args = {"--batch", "--host", hostText, "--file",
                                   WriteFile("commands.txt", row.commandFile)};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_EQ(outcome.out, row.out);
  // substr stops at the end of a shorter text, so an error output that is too short fails the
  // comparison instead of throwing. An empty row.err would match whatever was printed.
  EXPECT_EQ(outcome.err.substr(0, row.err.size()), row.err) << outcome.err;
}

// The expected output holds the modem's echo and then its reply, with plain newlines even where
// the command file has CR LF: "ATZ\r\nATI\r\n" gives "ATZ\nOK\nATI\nOK\n". In ExpectedLineMissing,
// OK is found and CONNECT is not, and the verdict names only CONNECT. The hang-up row plays three
// commands but sees just the first exchange, so it ends with exit 3 and two lines of output.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRunTest,
    ::testing::Values(
        TBatchCase{"EveryCheckPasses",
                   THostPart::kModem,
                   "ATZ\r\nATI\r\n",
                   {"--expect", "^OK$", "--fail-on", "ERROR", "--settle", "200"},
                   0,
                   "ATZ\nOK\nATI\nOK\n",
                   "PASS\n"},
        TBatchCase{"FailOnMatches",
                   THostPart::kModem,
                   "ATZ\nAT+BAD\n",
                   {"--fail-on", "ERR(OR)?", "--settle", "200"},
                   4,
                   "ATZ\nOK\nAT+BAD\nERROR\n",
                   "FAIL: 'ERR(OR)?' matched 'ERROR'\n"},
        TBatchCase{"ExpectedLineMissing",
                   THostPart::kModem,
                   "ATZ\n",
                   {"--expect", "CONNECT", "--expect", "OK", "--settle", "200"},
                   4,
                   "ATZ\nOK\n",
                   "FAIL: expected 'CONNECT'\n"},
        TBatchCase{"HostHangsUpBeforeTheEnd",
                   THostPart::kHangsUpAfterFirst,
                   "ATZ\nATI\nATH\n",
                   {},
                   3,
                   "ATZ\nOK\n",
                   "telnet-test-utility: the host closed the session before the file was played\n"},
        TBatchCase{"Refused",
                   THostPart::kRefusing,
                   "ATZ\n",
                   {},
                   2,
                   "",
                   "telnet-test-utility: Connection failed: "},
        TBatchCase{"TranscriptCannotBeOpened",
                   THostPart::kModem,
                   "ATZ\n",
                   {"--transcript", "/nonexistent/folder/run.log"},
                   73,
                   "",
                   "telnet-test-utility: cannot open the transcript '/nonexistent/folder/run.log' "
                   "for appending: No such file or directory\n"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// The test does not create missing.txt. A connection count of 0 shows that the command file is
// tried before the host is contacted, so a bad path costs the host nothing.
TEST_F(BatchFixture, UnreadableCommandFileIsExit66WithNothingSent) {
  ScriptedHost host;
  const TOutcome outcome =
      RunUtility({"--batch", "--host", HostText(host), "--file", PathOf("missing.txt")});
  EXPECT_EQ(outcome.exitCode, 66);
  EXPECT_EQ(host.ConnectionCount(), 0);
}

TEST_F(BatchFixture, HostPortAndPortOptionReachTheSameHost) {
  ScriptedHost host;
  const std::string file = WriteFile("commands.txt", "ATZ\n");
  // The address and port go in joined, joined with the address in brackets, and as two options.
  // Each element names its type so that the braced list can be deduced. target[1] is the host text
  // in each of them, which makes it a usable label for a failure.
  for (const std::vector<std::string>& target :
       {std::vector<std::string>{"--host", HostText(host)},
        std::vector<std::string>{"--host", "[127.0.0.1]:" + std::to_string(host.Port())},
        std::vector<std::string>{"--host", "127.0.0.1", "--port", std::to_string(host.Port())}}) {
    // A new modem per round, on the same listening host: each run of the utility is a new session,
    // and no exchange of the round before may count for it.
    TModem modem(host);
    std::vector<std::string> args = {"--batch", "--file", file, "--settle", "100"};
    args.insert(args.end(), target.begin(), target.end());
    const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
    EXPECT_EQ(outcome.exitCode, 0) << target[1] << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "ATZ\nOK\n") << target[1];
  }
}

// Every reply line goes out, far past the window log's 1025 lines, and the run ends as soon as
// the host closes instead of waiting out --settle.
TEST_F(BatchFixture, AllLinesGoOutAndTheHostClosingEndsTheSettle) {
  ScriptedHost host;
  std::string flood;
  for (int i = 1; i <= 3000; ++i) {
    flood += "line " + std::to_string(i) + "\r\n";
  }
  // The callback runs again and again during the run. This flag lets the flood and the close
  // happen once, although the condition on Received() stays true afterwards.
  bool answered = false;
  const auto started = Clock::now();
  const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file",
                                       WriteFile("one.txt", "ATZ\n"), "--settle", "20000"},
                                      [&] {
                                        // Waits for the whole command, newline included, before
                                        // answering. The flood is sent ahead of the close, so the
                                        // end of the stream comes behind the last line and cuts
                                        // none off.
                                        if (!answered && host.Received() == "ATZ\n") {
                                          answered = true;
                                          host.Send(flood);
                                          host.CloseGracefully();
                                        }
                                      });
  // The limit lies well under the 20 s given to --settle and well over what 3000 lines need, so
  // only a run that ended on the host's close can meet it.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, 7), "line 1\n");
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3000);
}

// ---- Transcript and response times ----

TEST_F(BatchFixture, TranscriptRecordsTheSessionInOrderWithResponseTimes) {
  ScriptedHost host;
  // Long enough to stand out from the few milliseconds of scheduling noise, so a response time
  // measured from the wrong moment would fall outside the bounds checked at the end.
  constexpr milliseconds kDelay{120};
  TModem modem(host, kDelay);
  const std::string transcript = PathOf("run.log");
  WriteFile("run.log", "earlier entry\n");
  // The second command is "AT", the control character 0x01 and "I": the hex escape ends at the
  // letter I, which is not a hex digit. The transcript is expected to show a space in its place,
  // both in the sent line and in the echo.
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("commands.txt", "ATZ\r\nAT\x01I\n"),
       "--transcript", transcript, "--settle", "200"},
      [&] { modem.Step(); });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  // The file ends with a newline, so split leaves an empty last element, which the loop skips. The
  // entry written beforehand is taken off first because it has no time stamp and would fail the
  // stamp check.
  QStringList entries = QString::fromStdString(ReadFile(transcript)).split('\n');
  ASSERT_EQ(entries.takeFirst(), "earlier entry") << "the transcript is appended to";
  const QRegularExpression stamp(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
  std::vector<std::string> texts;
  std::vector<int> responseMs;
  // Anchored at the end, so only a trailing " (123 ms)" counts as a response time and brackets
  // inside a reply do not. It is cut off after being recorded, which leaves texts that can be
  // compared exactly although the times vary from run to run.
  const QRegularExpression responseTime(QStringLiteral(" \\((\\d+) ms\\)$"));
  // Taken by value because the stamp and the response time are removed from it; the list itself
  // stays as read.
  for (QString entry : entries) {
    if (entry.isEmpty()) {
      continue;
    }
    ASSERT_TRUE(stamp.match(entry).hasMatch()) << entry.toStdString();
    entry.remove(stamp);
    const auto time = responseTime.match(entry);
    if (time.hasMatch()) {
      responseMs.push_back(time.captured(1).toInt());
      entry.remove(responseTime);
    }
    texts.push_back(entry.toStdString());
  }
  const std::string port = std::to_string(host.Port());
  EXPECT_EQ(texts, (std::vector<std::string>{"* connecting to 127.0.0.1 (127.0.0.1) port " + port,
                                             "* connected", "> ATZ", "< ATZ", "< OK", "> AT I",
                                             "< AT I", "< OK", "* closed"}));
  // The utility's response time is the host's delay, seen from the other end of the wire: never
  // less, and more only by the trip back and the wake-ups of two processes (which a loaded
  // machine stretches by a few milliseconds).
  ASSERT_EQ(responseMs.size(), 4u);
  // Asserted, not just expected, because the loop below indexes both vectors and would read past
  // their end if an exchange were absent.
  ASSERT_EQ(modem.Exchanges().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& exchange = modem.Exchanges()[i];
    // duration_cast drops the fraction, so the host's figure may be up to 1 ms short of what
    // really passed.
    const auto hostMs =
        std::chrono::duration_cast<milliseconds>(exchange.answered - exchange.arrived).count();
    // Each command brings two received lines, the echo and the reply, so the reply's time is at 2
    // * i + 1: index 1 for ATZ, index 3 for the second command. With a host delay of 120 ms the
    // accepted range is 119 to 135 ms; the 1 ms below allows for rounding to whole milliseconds.
    EXPECT_GE(responseMs[2 * i + 1], hostMs - 1) << "line " << i;
    EXPECT_LE(responseMs[2 * i + 1], hostMs + 15) << "line " << i;
  }
}

// ---- Prompt pacing ----

// A host that answers only after 800 ms, longer than the fixed pause: with --prompt each line
// waits for the prompt, and goes out as soon as it has come.
TEST_F(BatchFixture, PromptPacingWaitsForTheSlowHostsPrompt) {
  ScriptedHost host;
  constexpr milliseconds kDelay{800};
  TModem modem(host, kDelay);
  modem.SetPrompt("> ");
  // The timeout of 3000 ms is far above the 800 ms delay, so a slow prompt is not taken for an
  // absent one. The expression makes the blank after ">" optional and is anchored on both sides,
  // so a ">" inside a reply line does not release the next command.
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("commands.txt", "ATZ\nATI\nATH\n"),
       "--prompt", "^> ?$", "--timeout", "3000", "--settle", "100"},
      [&] { modem.Step(); });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  ASSERT_EQ(modem.Exchanges().size(), 3u);
  // Each later command reached the host after the prompt before it, and promptly.
  for (std::size_t i = 1; i < 3; ++i) {
    // From the moment the host answered one command to the arrival of the next. A negative gap
    // would mean that the line went out before its prompt; 100 ms or more would mean that
    // something besides the prompt was waited for.
    const auto gap = modem.Exchanges()[i].arrived - modem.Exchanges()[i - 1].answered;
    EXPECT_GE(gap, milliseconds(0)) << i;
    EXPECT_LT(gap, milliseconds(100)) << i;
  }
}

// No modem is attached, so nothing answers. Both commands still reach the host: a prompt that
// fails to come is counted, not a reason to stop playing, and the verdict names the first command
// and the number of others.
TEST_F(BatchFixture, PromptThatNeverComesFailsTheRunAfterItsTimeout) {
  ScriptedHost host;
  const auto started = Clock::now();
  const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file",
                                       WriteFile("commands.txt", "ATZ\nATI\n"), "--prompt", "> $",
                                       "--timeout", "300", "--settle", "0"});
  EXPECT_EQ(outcome.exitCode, 4);
  EXPECT_EQ(outcome.err, "FAIL: no prompt within 300 ms after 'ATZ' and 1 more\n");
  EXPECT_EQ(host.Received(), "ATZ\nATI\n");
  // At least 900 ms must pass: 300 for each of the two commands and 300 more. --settle is 0, so no
  // settling time can make up for a wait that was cut short.
  EXPECT_GE(Clock::now() - started, milliseconds(300 + 2 * 300));
}

// ---- The command line itself ----

struct TUsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;
};

class UsageTest : public BatchFixture, public ::testing::WithParamInterface<TUsageCase> {};

// Compares the whole of standard error, so a second line or a usage text after the message fails
// the row. Many rows name a host "h" or a file "f" that the test does not set up; getting 64, not
// 66 for an unreadable file, shows that the options are judged before the file is read.
TEST_P(UsageTest, IsOneLineAndExit64WithNothingStarted) {
  const TOutcome outcome = RunUtility(GetParam().args);
  EXPECT_EQ(outcome.exitCode, 64);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "telnet-test-utility: " + GetParam().err + "\n");
}

// The values are chosen to catch careless parsing. 89226 kept to 16 bits would become port 23690,
// and "23691junk" read up to the first letter would become 23691. "ERR(" has four characters, so
// offset 4 is the end of the expression. PortInHostPastTheLast also passes a valid --port 23,
// which must not hide the bad port in --host.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        TUsageCase{
            "UnknownOption", {"--colour"}, "Unknown option 'colour'. --help lists the options."},
        // The first of several, in one line.
        TUsageCase{"UnknownOptions",
                   {"--colour", "-x"},
                   "Unknown option 'colour'. --help lists the options."},
        TUsageCase{"MissingValue", {"--host"}, "Missing value after '--host'."},
        TUsageCase{"StrayArgument", {"10.0.0.7"}, "Unexpected argument '10.0.0.7'."},
        TUsageCase{"BatchWithoutFile",
                   {"--batch", "--host", "127.0.0.1"},
                   "--batch needs --host and --file."},
        TUsageCase{"SettleWithoutBatch", {"--settle", "100"}, "--settle needs --batch."},
        TUsageCase{"InvalidExpression",
                   {"--batch", "--host", "h", "--file", "f", "--fail-on", "ERR("},
                   "Invalid regular expression 'ERR(': missing closing parenthesis at offset "
                   "4."},
        TUsageCase{"PromptTimeoutOfNothing",
                   {"--batch", "--host", "h", "--file", "f", "--prompt", "> ", "--timeout", "0"},
                   "Invalid value '0' for --timeout: at least 1 ms expected."},
        TUsageCase{"BadMilliseconds",
                   {"--batch", "--host", "h", "--file", "f", "--settle", "1s"},
                   "Invalid value '1s' for --settle: milliseconds expected."},
        // A port is read whole, never cut short or wrapped around to another one.
        TUsageCase{"PortPastTheLast",
                   {"--batch", "--host", "127.0.0.1", "--file", "f", "--port", "89226"},
                   "Invalid value '89226' for --port: a service name or a number from 1 to "
                   "65535 expected."},
        TUsageCase{"PortZero",
                   {"--batch", "--host", "127.0.0.1", "--file", "f", "--port", "0"},
                   "Invalid value '0' for --port: a service name or a number from 1 to 65535 "
                   "expected."},
        TUsageCase{"PortWithControlCharacter",
                   {"--batch", "--host", "127.0.0.1", "--file", "f", "--port", "23\r"},
                   "Invalid value '23\\r' for --port: a service name or a number from 1 to "
                   "65535 expected."},
        TUsageCase{"PortInHostWithTrailingText",
                   {"--batch", "--host", "127.0.0.1:23691junk", "--file", "f"},
                   "Invalid port '23691junk' in --host: a service name or a number from 1 to "
                   "65535 expected."},
        TUsageCase{"PortInHostPastTheLast",
                   {"--batch", "--host", "[::1]:65536", "--file", "f", "--port", "23"},
                   "Invalid port '65536' in --host: a service name or a number from 1 to 65535 "
                   "expected."},
        // A newline would forge a transcript entry and a second line here: it shows escaped.
        TUsageCase{"HostWithNewline",
                   {"--batch", "--host", "127.0.0.1\n* connected", "--file", "f"},
                   "Invalid value '127.0.0.1\\n* connected' for --host: control characters are "
                   "not allowed."},
        TUsageCase{
            "EmptyHost", {"--batch", "--host", "", "--file", "f"}, "No host given in --host."},
        TUsageCase{
            "BlankHost", {"--batch", "--host", "  ", "--file", "f"}, "No host given in --host."}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(BatchFixture, HelpAndVersionNeedNoDisplay) {
  const TOutcome help = RunUtility({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Exactly the first 33 characters, which is why the expected text stops in the middle of a word.
  // Changing the usage line means changing both the number and the text.
  EXPECT_EQ(help.out.substr(0, 33), "Usage: telnet-test-utility [optio");
  // The rule for many hosts is a paragraph after the exit codes, not run into the last one's text.
  for (const char* option :
       {"--host <host>", "--batch", "--transcript <file>", "--expect <regex>", "--prompt <regex>",
        "Exit status:", "  69  ", "  73  ", "printed\n\nWith many hosts, the exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // The word may not occur anywhere in the help, not even in the description of another option, or
  // this check fails.
  EXPECT_EQ(help.out.find("platform"), std::string::npos) << "Qt's own options stay hidden";
  const TOutcome version = RunUtility({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // TTU_VERSION is joined to the literals around it by the compiler, so the build must define it
  // as a quoted string.
  EXPECT_EQ(version.out, "telnet-test-utility " TTU_VERSION "\n");
}

// Sets the environment explicitly so that the result does not depend on the machine the tests run
// on. A batch run that touched the display would end differently here from the same run on a
// desktop.
TEST_F(BatchFixture, BatchRunsWithNoDisplayAtAll) {
  ScriptedHost host;
  TModem modem(host);
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n"), "--settle",
       "100"},
      [&] { modem.Step(); }, WithoutDisplay());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "ATZ\nOK\n");
}

// Without a display, the window is one line saying so and exit 69, never Qt's abort; a platform
// plugin named in the environment still gets its window.
TEST_F(BatchFixture, WindowWithNoDisplayIsOneLineAndExit69) {
  // Once with no arguments and once with a host and --run: pressing RUN from the command line does
  // not turn the window into a batch run. The first element spells out its type so that the list's
  // type can be deduced; the second then converts to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--host", "127.0.0.1", "--run"}}) {
    const TOutcome outcome = RunUtility(args);
    EXPECT_EQ(outcome.exitCode, 69) << outcome.err;
    EXPECT_EQ(outcome.err,
              "telnet-test-utility: no display for the window (DISPLAY and WAYLAND_DISPLAY are "
              "not set); --batch runs without one\n");
    EXPECT_EQ(outcome.out, "");
  }
  QProcessEnvironment offscreen = WithoutDisplay();
  offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess window;
  window.setProcessEnvironment(offscreen);
  window.start(QStringLiteral(TTU_UTILITY_PATH), QStringList{});
  ASSERT_TRUE(window.waitForStarted());
  // Here the timeout is the success: waitForFinished returns false when the process is still
  // running after 1500 ms, which means that the window stayed up.
  EXPECT_FALSE(window.waitForFinished(1500)) << window.readAllStandardError().toStdString();
  // The window would not end by itself. Killing it and waiting means that the process is gone
  // before the QProcess object is destroyed.
  window.kill();
  window.waitForFinished();
}

// The window with its fields preset and RUN pressed from the command line; Qt's own -platform
// option still reaches the toolkit.
TEST_F(BatchFixture, WindowOptionsPresetTheFieldsAndPressRun) {
  ScriptedHost host;
  QProcess window;
  window.setProcessEnvironment(WithoutDisplay());
  // The environment names no display and no platform plugin, so the window can only come up if
  // -platform offscreen gets through to Qt among the utility's own options.
  window.start(QStringLiteral(TTU_UTILITY_PATH),
               {"-platform", "offscreen", "--host", QString::fromStdString(HostText(host)),
                "--file", QString::fromStdString(WriteFile("c.txt", "ATZ\r\nATI\r\n")), "--run"});
  ASSERT_TRUE(window.waitForStarted());
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (host.Received() != "ATZ\nATI\n" && Clock::now() < deadline) {
    // Serves as the pause between two looks at the host, 10 ms at most, and lets QProcess notice
    // an early exit, since no event loop runs here. The deadline bounds the loop if the commands
    // do not arrive.
    window.waitForFinished(10);
  }
  EXPECT_EQ(host.Received(), "ATZ\nATI\n") << window.readAllStandardError().toStdString();
  EXPECT_EQ(window.state(), QProcess::Running) << "the window stays up after the run";
  window.kill();
  window.waitForFinished();
}

// ---- Verdicts that never lie: how a run ends, output that is lost, signals ----

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// The size is compared first because the subtraction is unsigned: with a Text of 3 characters and
// an End of 5 it would wrap to a huge position, and compare would throw.
bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// Compares all of standard error, so both lines are fixed: the message about the session and the
// verdict that repeats it. No check is given on the command line, yet the run must not end as a
// pass for want of one.
TEST_F(BatchFixture, HostThatClosesAtOnceIsAFailureNeverAPass) {
  ScriptedHost host;
  host.CloseGracefully();  // the first thing the connection meets
  const TOutcome outcome =
      RunUtility({"--batch", "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n")});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err,
            "telnet-test-utility: the host closed the session before the file was played\n"
            "FAIL: the host closed the session before the file was played\n");
}

// A host that answers every line with a prompt but never reads what it is sent: the session ends
// at the utility's own limit of unsent bytes, and that is what the messages say.
TEST_F(BatchFixture, HostThatStopsReadingIsToldApartFromOneThatCloses) {
  ScriptedHost host;
  host.StopReading();
  std::string commands;
  // Each line is a little over 1000 bytes, about 12 MB in all, so the data cannot simply vanish
  // into the socket buffers and the utility's own limit is reached. The number in each line lets
  // the transcript name the first command that was only queued.
  for (int i = 0; i < 12000; ++i) {
    commands += "AT+LINE" + std::to_string(i) + ' ' + std::string(1000, 'x') + '\n';
  }
  const std::string transcript = PathOf("run.log");
  // The callback sends a prompt each time it runs, whether or not a command arrived, so pacing
  // does not hold the player back and unsent data piles up.
  const TOutcome outcome =
      RunUtility({"--batch", "--host", HostText(host), "--file", WriteFile("c.txt", commands),
                  "--prompt", "> $", "--transcript", transcript, "--settle", "0"},
                 [&] { host.Send("\r\n> "); });
  EXPECT_EQ(outcome.exitCode, 3);
  // The back-reference \1 requires the same byte count in the message and in the verdict. The
  // number itself depends on the system's buffers, so it is not fixed here.
  const QRegularExpression stopped(
      QStringLiteral("^telnet-test-utility: the host stopped reading: (\\d+) bytes were not sent\n"
                     "FAIL: the host stopped reading: \\1 bytes were not sent\n$"));
  EXPECT_TRUE(stopped.match(QString::fromStdString(outcome.err)).hasMatch()) << outcome.err;
  const std::vector<std::string> entries = TranscriptEntries(ReadFile(transcript));
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(Contains(entries.back(), "* the host stopped reading: ")) << entries.back();
  EXPECT_TRUE(Contains(entries.back(), " were only queued, from 'AT+LINE")) << entries.back();
  // The session has one cause of death in the transcript: an entry saying that the host closed it
  // would contradict the last one.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "* closed by the host"), 0);
}

TEST_F(BatchFixture, StandardOutputThatCannotBeWrittenIsExit74) {
  ScriptedHost host;
  TModem modem(host);
  const std::vector<std::string> args = {
      "--batch",  "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n"),
      "--settle", "100"};
  // Goes through RunProgram because standard output has to be redirected on the QProcess. Each
  // write to /dev/full fails with "No space left on device", while the session with the modem goes
  // on normally, so the lost output is the only thing wrong with this run.
  const TOutcome outcome = RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), args,
      [](QProcess& Process) { Process.setStandardOutputFile(QStringLiteral("/dev/full")); },
      [&](QProcess&) { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 74);
  EXPECT_EQ(outcome.err,
            "telnet-test-utility: write error: No space left on device\n"
            "FAIL: write error on standard output\n");

  // A failed check is the worse outcome, and keeps its code.
  std::vector<std::string> failing = args;
  // Appended to a copy, so the two runs differ only in the check that fails. With both troubles
  // present the exit code is 4, not 74, and the verdict lists the failed check first.
  failing.insert(failing.end(), {"--expect", "CONNECT"});
  TModem second(host);
  const TOutcome both = RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), failing,
      [](QProcess& Process) { Process.setStandardOutputFile(QStringLiteral("/dev/full")); },
      [&](QProcess&) { second.Step(); });
  EXPECT_EQ(both.exitCode, 4);
  EXPECT_TRUE(EndsWith(both.err, "FAIL: expected 'CONNECT'; write error on standard output\n"))
      << both.err;
}

// The transcript meets the file size limit part way (as on a full disk): the error is reported
// at once, the run goes on to its end, and the file keeps only whole entries.
TEST_F(BatchFixture, TranscriptThatCannotBeWrittenIsReportedAndExit74) {
  ScriptedHost host;
  std::string flood;
  for (int i = 1; i <= 100; ++i) {
    flood += "line " + std::to_string(i) + "\r\n";
  }
  host.SetOnConnect(flood);
  const std::string transcript = PathOf("run.log");
  // 2 blocks of 512 bytes; the signal the limit raises is ignored, so writes fail instead.
  const TOutcome outcome =
      RunProgram(QStringLiteral("/bin/sh"),
                 {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", TTU_UTILITY_PATH,
                  "--batch", "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n"),
                  "--transcript", transcript, "--settle", "200"},
                 {}, {});
  EXPECT_EQ(outcome.exitCode, 74);
  // No modem answers here, so standard output holds just the 100 lines sent on connecting. All of
  // them must appear although the transcript ended long before.
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 100) << "the run went on";
  EXPECT_EQ(outcome.err, "telnet-test-utility: cannot write the transcript '" + transcript +
                             "': File too large; it ends here\n"
                             "FAIL: the transcript '" +
                             transcript + "' is incomplete\n");
  const std::string written = ReadFile(transcript);
  EXPECT_LE(written.size(), 1024u);
  EXPECT_GT(TranscriptEntries(written).size(), 5u);
}

// Started with standard input, output and error closed: nothing meant for them reaches the
// modem or the transcript.
TEST_F(BatchFixture, ClosedStandardDescriptorsTakeNothingMeantForOthers) {
  ScriptedHost host;
  TModem modem(host);
  const std::string transcript = PathOf("run.log");
  // A newly opened file or socket gets the lowest free descriptor. With 0, 1 and 2 closed, the
  // session or the transcript could land on them, and replies or messages printed to standard
  // output or error would go into it. --fail-on OK makes sure that there is a verdict to print;
  // the exit code alone can carry it to the caller.
  const TOutcome outcome =
      RunProgram(QStringLiteral("/bin/sh"),
                 {"-c", "exec \"$0\" \"$@\" 0<&- 1>&- 2>&-", TTU_UTILITY_PATH, "--batch", "--host",
                  HostText(host), "--file", WriteFile("c.txt", "ATZ\n"), "--transcript", transcript,
                  "--fail-on", "OK", "--settle", "100"},
                 {}, [&](QProcess&) { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 4);
  EXPECT_EQ(host.Received(), "ATZ\n");
  const std::vector<std::string> entries = TranscriptEntries(ReadFile(transcript));
  EXPECT_EQ(entries,
            (std::vector<std::string>{
                "* connecting to 127.0.0.1 (127.0.0.1) port " + std::to_string(host.Port()),
                "* connected", "> ATZ", "< ATZ", "< OK", "* closed"}));
}

// A transcript that is the command file would be played as it grows, and never end.
TEST_F(BatchFixture, TranscriptThatIsTheCommandFileIsRefused) {
  ScriptedHost host;
  const std::string file = WriteFile("c.txt", "ATZ\n");
  ASSERT_TRUE(QFile::link(QString::fromStdString(file), QString::fromStdString(PathOf("sym"))));
  // A hard link shares neither name nor link target with the command file, so comparing resolved
  // paths would not reveal it; the file's identity has to be compared. The symbolic link covers
  // the case where only the path differs.
  ASSERT_EQ(::link(file.c_str(), PathOf("hard").c_str()), 0);
  for (const std::string& transcript : {file, PathOf("sym"), PathOf("hard")}) {
    const TOutcome outcome = RunUtility(
        {"--batch", "--host", HostText(host), "--file", file, "--transcript", transcript});
    EXPECT_EQ(outcome.exitCode, 64) << transcript;
    EXPECT_EQ(outcome.err, "telnet-test-utility: the transcript '" + transcript +
                               "' is the command file '" + file + "'\n");
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
  // Opening the transcript must not have truncated the file or added an entry to it before the
  // refusal.
  EXPECT_EQ(ReadFile(file), "ATZ\n");
}

// Neither a FIFO without a reader (opening it would wait for one) nor one with a reader (it could
// block the run, or end it by SIGPIPE) is a transcript.
TEST_F(BatchFixture, TranscriptThatIsAFifoIsRefusedWithoutWaiting) {
  ScriptedHost host;
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> args = {
      "--batch",      "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n"),
      "--transcript", fifo};
  // With no reader, a non-blocking open for writing fails at once with "No such device or
  // address", so the refusal comes from the open itself. A blocking open would hang here.
  const TOutcome unread = RunUtility(args);
  EXPECT_EQ(unread.exitCode, 73);
  EXPECT_EQ(unread.err, "telnet-test-utility: cannot open the transcript '" + fifo +
                            "' for appending: No such device or address\n");
  // Opening the read end with O_NONBLOCK succeeds without a writer. The descriptor has to stay
  // open through the second run: it lets the utility's open succeed, so that the refusal must come
  // from the check of the file's type.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const TOutcome read = RunUtility(args);
  ::close(reader);
  EXPECT_EQ(read.exitCode, 73);
  EXPECT_EQ(read.err, "telnet-test-utility: cannot open the transcript '" + fifo +
                          "' for appending: not a regular file or a terminal\n");
  EXPECT_EQ(host.ConnectionCount(), 0);
}

TEST_F(BatchFixture, UnreadableFilesAreReportedWithTheSystemsReason) {
  ScriptedHost host;
  // A directory differs from an absent file in that it can be opened for reading, and the error
  // appears only on the read. Both must end in the same message and code, each with its own
  // reason.
  for (const auto& [file, reason] : std::vector<std::pair<std::string, std::string>>{
           {PathOf("missing.txt"), "No such file or directory"},
           {folder.path().toStdString(), "Is a directory"}}) {
    const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file", file});
    EXPECT_EQ(outcome.exitCode, 66);
    EXPECT_EQ(outcome.err,
              "telnet-test-utility: cannot read the command file '" + file + "': " + reason + "\n");
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
}

class SignalTest : public BatchFixture, public ::testing::WithParamInterface<TSignalCase> {};

// A run ended by a signal leaves the host as a client should (the end of the stream, no reset),
// finishes its transcript and says how it ended.
TEST_P(SignalTest, EndsTheRunCleanly) {
  ScriptedHost host;
  TModem modem(host);
  const std::string transcript = PathOf("run.log");
  // Keeps the signal to a single one, since the callback goes on running until the process has
  // ended.
  bool signalled = false;
  const TOutcome outcome =
      RunProgram(QStringLiteral(TTU_UTILITY_PATH),
                 {"--batch", "--host", HostText(host), "--file",
                  WriteFile("c.txt", "ATZ\nATI\nATH\n"), "--transcript", transcript},
                 {}, [&](QProcess& Process) {
                   modem.Step();
                   // The exchange list is tested for being empty before front() is used. The 100
                   // ms after the answer give the reply time to be printed and written to the
                   // transcript, and are short enough to strike before ATI is sent: the checks
                   // below allow only the first exchange.
                   if (!signalled && !modem.Exchanges().empty() &&
                       Clock::now() - modem.Exchanges().front().answered > milliseconds(100)) {
                     signalled = true;
                     ::kill(static_cast<pid_t>(Process.processId()), GetParam().signal);
                   }
                 });
  const std::string name = GetParam().name;
  EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
  EXPECT_EQ(outcome.out, "ATZ\nOK\n");
  EXPECT_EQ(outcome.err, "FAIL: interrupted by " + name + "\n");
  EXPECT_EQ(host.Received(), "ATZ\n");
  const std::vector<std::string> entries = TranscriptEntries(ReadFile(transcript));
  ASSERT_GE(entries.size(), 2u);
  // The order matters: the session is closed first, and the reason for the end is the last entry.
  // The assertion on the size keeps the index size() - 2 from wrapping.
  EXPECT_EQ(entries[entries.size() - 2], "* closed");
  EXPECT_EQ(entries.back(), "* interrupted by " + name);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // The utility has exited by now, but the host may learn of the closed connection a little later,
  // so it gets up to 5 s. A reset is what a peer typically sees when a socket is closed with data
  // still unread.
  while (!host.PeerClosed() && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(host.PeerClosed());
  EXPECT_FALSE(host.PeerReset());
}

// The codes follow the shell's convention of 128 plus the signal's number: 128 + 2 = 130 for
// SIGINT, 128 + 15 = 143 for SIGTERM and 128 + 1 = 129 for SIGHUP.
INSTANTIATE_TEST_SUITE_P(Cases, SignalTest,
                         ::testing::Values(TSignalCase{"SIGINT", SIGINT, 130},
                                           TSignalCase{"SIGTERM", SIGTERM, 143},
                                           TSignalCase{"SIGHUP", SIGHUP, 129}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- Expressions the engine gives up on, and leading options ----

// The engine's words when it gives up on a text.
const std::string kGaveUp = " (the engine gave up at one of its limits)";

// Lines on which nested repeats backtrack past the engine's limits.
const std::string kFatalLine = std::string(30, 'a') + ". FATAL ERROR";
// No "y" follows the x's, so (x+x+)+y tries the many ways of dividing them before it can fail. The
// ERROR at the end would match a plain second branch, which the engine does not get to.
const std::string kXsThenError = std::string(24, 'x') + "ERROR";

// Unlike in the batch table, err is the whole of standard error here. atzReply is what the modem
// answers to ATZ, and so the line on which the expression is tried.
struct TGiveUpCase {
  const char* name;
  std::string commandFile;
  std::string atzReply;
  std::vector<std::string> args;  // besides --batch, --host, --file and --settle
  int exitCode;
  std::string err;
};

class GiveUpTest : public BatchFixture, public ::testing::WithParamInterface<TGiveUpCase> {};

TEST_P(GiveUpTest, IsNeverReadAsNoMatch) {
  const TGiveUpCase& row = GetParam();
  ScriptedHost host;
  TModem modem(host);
  modem.Answer("ATZ", row.atzReply);
  // Only the row with two commands sends this one. Its reply is short and matches (\w+\s?)+ERROR
  // from "CME ERROR" on, which gives that row a line the engine can decide.
  modem.Answer("AT+CMEE", "+CME ERROR: 10");
  std::vector<std::string> args = {
      "--batch",  "--host", HostText(host), "--file", WriteFile("commands.txt", row.commandFile),
      "--settle", "200"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_EQ(outcome.err, row.err);
}

// The two options treat an undecided line differently. For --fail-on it fails the run, as the line
// may hold the error looked for; for --expect it does no harm once another line matches, as in
// ExpectMatchedOnAnotherLinePasses. The last row's (*UCP) and (*CRLF) count only at the very start
// of an expression, so text put in front of them would break it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiveUpTest,
    ::testing::Values(TGiveUpCase{"FailOnFails",
                                  "ATZ\n",
                                  kFatalLine,
                                  {"--fail-on", "(\\w+\\s?)+ERROR"},
                                  4,
                                  "FAIL: '(\\w+\\s?)+ERROR' could not be evaluated on '" +
                                      kFatalLine + "'" + kGaveUp + "\n"},
                      TGiveUpCase{"FailOnFailsBeforeItsPlainBranch",
                                  "ATZ\n",
                                  kXsThenError,
                                  {"--fail-on", "(x+x+)+y|ERROR"},
                                  4,
                                  "FAIL: '(x+x+)+y|ERROR' could not be evaluated on '" +
                                      kXsThenError + "'" + kGaveUp + "\n"},
                      TGiveUpCase{
                          "ExpectWithOnlyThoseLinesFails",
                          "ATZ\n",
                          kFatalLine,
                          {"--expect", "(\\w+\\s?)+ERROR", "--fail-on", "NO CARRIER"},
                          4,
                          "FAIL: expected '(\\w+\\s?)+ERROR', which could not be evaluated on '" +
                              kFatalLine + "'" + kGaveUp + "\n"},
                      TGiveUpCase{"ExpectMatchedOnAnotherLinePasses",
                                  "ATZ\nAT+CMEE\n",
                                  kFatalLine,
                                  {"--expect", "(\\w+\\s?)+ERROR"},
                                  0,
                                  "PASS\n"},
                      TGiveUpCase{"LeadingOptionsAreTaken",
                                  "ATZ\n",
                                  "OK",
                                  {"--expect", "(*UCP)^OK$", "--prompt",
                                   "(*CRLF)(*LIMIT_MATCH=100000)^OK$", "--timeout", "3000"},
                                  0,
                                  "PASS\n"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// A prompt the engine gives up on is not a prompt, nor the lack of one: the run waits for it,
// records it in the transcript and fails.
TEST_F(BatchFixture, PromptThatCannotBeEvaluatedFailsTheRunAndIsTranscribed) {
  ScriptedHost host;
  TModem modem(host);
  // The text ends in "> " and would satisfy the plain branch "> $", but the 24 x's exhaust the
  // engine on the first branch. So the modem does send a prompt, and the run still cannot
  // recognise it.
  const std::string prompt = std::string(24, 'x') + "> ";
  modem.SetPrompt(prompt);
  const std::string transcript = PathOf("run.log");
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("commands.txt", "ATZ\n"),
       "--prompt", "(x+x+)+y|> $", "--timeout", "300", "--settle", "0", "--transcript", transcript},
      [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 4);
  const std::string notEvaluated =
      "the prompt '(x+x+)+y|> $' could not be evaluated on '" + prompt + "'";
  EXPECT_EQ(outcome.err.substr(0, 6), "FAIL: ") << outcome.err;
  EXPECT_NE(outcome.err.find("; " + notEvaluated), std::string::npos) << outcome.err;
  // The first newline must be the last character, so the verdict and the note on the prompt share
  // one line, joined by "; ".
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  // The transcript's entry also carries the engine's own words, which the check on standard error
  // leaves open.
  EXPECT_NE(ReadFile(transcript).find("* error " + notEvaluated + kGaveUp), std::string::npos)
      << ReadFile(transcript);
}

}  // namespace
