// The utility's own binary on the command line: batch runs against the scripted host (exit codes,
// standard output, the checks, the transcript, prompt pacing), usage errors, help and version,
// runs with no display at all, and the window's options.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What one run left behind. exitCode stays -1 when the utility crashed or had to be killed, so it
// can't be mistaken for one of the codes the tests expect.
struct TOutcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The environment of a run: the test's own, or one without any display.
QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // This variable names the Qt platform plugin to load. Left in place, a value such as "offscreen"
  // inherited from the test's own environment would let a run pass that in truth needs a display.
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return environment;
}

// Runs the utility to its end. While it runs, Step is called about every millisecond: that is
// where a test plays the host's part.
TOutcome RunUtility(const std::vector<std::string>& Args, const std::function<void()>& Step = {},
                    const QProcessEnvironment& Environment = WithoutDisplay()) {
  // The arguments go to the process as a list, with no shell in between, so an empty one, one of
  // blanks or one with a CR or newline arrives as it was written. The usage cases below depend on
  // that.
  QStringList arguments;
  for (const auto& arg : Args) {
    arguments << QString::fromStdString(arg);
  }
  QProcess process;
  process.setProcessEnvironment(Environment);
  process.start(QStringLiteral(TTU_UTILITY_PATH), arguments);
  // EXPECT rather than ASSERT, here and further down: a fatal googletest assertion returns without
  // a value, which a function returning TOutcome can't do.
  EXPECT_TRUE(process.waitForStarted());
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // The 1 ms wait paces the calls of Step and also lets QProcess drain the child's pipes. Without
  // it a run with much output could block on a full pipe and never end. Step runs on this same
  // thread, so a step that blocks holds up the deadline too.
  while (!process.waitForFinished(1) && Clock::now() < deadline) {
    if (Step) {
      Step();
    }
  }
  TOutcome outcome;
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    // kill() only asks for the end. Waiting for it brings the process down before its output is
    // read, so what it had written up to then is still returned with the failure.
    process.waitForFinished();
    ADD_FAILURE() << "the utility did not end";
  } else if (process.exitStatus() == QProcess::NormalExit) {
    outcome.exitCode = process.exitCode();
  }
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

// A modem on the scripted host: it echoes each command line it receives and answers it, after
// Delay. Step() plays it; call it often.
class TModem {
 public:
  // It talks to the host's next connection.
  explicit TModem(ScriptedHost& Host, milliseconds Delay = milliseconds(0))
      : host_(Host), delay_(Delay), earlierConnections_(Host.ConnectionCount()) {}

  // The answer to a command; "OK" for any other.
  void Answer(const std::string& Command, const std::string& Reply) { answers_[Command] = Reply; }
  // Sent after each answer (a prompt without a line end).
  void SetPrompt(const std::string& Prompt) { prompt_ = Prompt; }
  // Hangs up after the first answer.
  void HangUpAfterFirst() { hangUp_ = true; }
  // Answers nothing at all.
  void Silence() { silent_ = true; }

  // Answers at most one command per call and never sleeps. Each call joins the chunks again from
  // the start and looks for a newline from done_ on. With "ATZ\nATI\n" in one chunk, the first
  // call takes "ATZ" and sets done_ to 4, and the next finds the newline at 7 and takes "ATI".
  void Step() {
    // The count was taken when the modem was built, so a modem has to be built before its utility
    // is started. Built later, it would count that connection as an earlier one and stay quiet for
    // the whole run.
    if (silent_ || host_.ConnectionCount() == earlierConnections_) {
      return;
    }
    const std::vector<ScriptedHost::Chunk> chunks = host_.Chunks();
    std::string received;
    for (const auto& chunk : chunks) {
      received += chunk.bytes;
      const std::size_t end = received.find('\n', done_);
      // The line is still incomplete, or this chunk holds only commands already answered. The next
      // chunk is added to the text and the search repeated, so a command split over two chunks is
      // found with the second.
      if (end == std::string::npos) {
        continue;
      }
      // A command has arrived whole with this chunk; it is answered Delay after its arrival.
      if (Clock::now() < chunk.time + delay_) {
        // Not due yet: returning leaves the command unanswered with done_ unchanged, and a later
        // call finds it again. Later commands wait behind it, which keeps the answers in order.
        return;
      }
      // The newline is left out but a CR would stay in, and the lookup in answers_ is exact.
      // "AT+BAD" finds its reply only because the utility ends its lines with a bare LF.
      const std::string command = received.substr(done_, end - done_);
      done_ = end + 1;
      const auto answer = answers_.find(command);
      const std::string reply = answer != answers_.end() ? answer->second : "OK";
      // Noted before the answer is sent. Taken afterwards, the time could fall behind the arrival
      // of the utility's next command, and the prompt test would see a negative gap.
      sent_.push_back({chunk.time, Clock::now()});
      // Echo, reply and prompt leave in one piece: "ATZ" with the prompt "> " gives
      // "ATZ\r\nOK\r\n> ". The prompt comes last and has no line end, so the utility has to
      // recognise it in an unfinished line.
      host_.Send(command + "\r\n" + reply + "\r\n" + prompt_);
      if (hangUp_) {
        host_.CloseGracefully();
        // Later calls return at once, so nothing more is sent on the connection just closed, even
        // if further commands had already come in.
        silent_ = true;
      }
      return;
    }
  }

  // For each command answered: when it reached the host, and when the answer was handed over.
  struct TExchange {
    // The time of the chunk that completed the command, not the moment Step noticed it, so the
    // polling interval doesn't shorten the measured delay.
    Clock::time_point arrived;
    Clock::time_point answered;
  };
  const std::vector<TExchange>& Exchanges() const { return sent_; }

 private:
  // Held by reference: the host must outlive the modem, so the tests declare it first.
  ScriptedHost& host_;
  milliseconds delay_;
  int earlierConnections_;
  std::map<std::string, std::string> answers_;
  std::string prompt_;
  bool hangUp_ = false;
  bool silent_ = false;
  // Offset, in all the text received on the connection, of the first character after the last
  // answered command.
  std::size_t done_ = 0;
  std::vector<TExchange> sent_;
};

// Each test gets a fixture of its own and with it a fresh temporary folder, which QTemporaryDir
// removes afterwards. Tests can therefore use the same file names without meeting each other's
// files.
class BatchFixture : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& Name, const std::string& Content) {
    return WriteTestFile(folder, Name, Content);
  }
  // Only forms the path and creates nothing, which is what the test with the missing command file
  // needs.
  std::string PathOf(const std::string& Name) const {
    return QDir(folder.path()).filePath(QString::fromStdString(Name)).toStdString();
  }
  // A file that can't be opened reads as empty, so a transcript never written shows up as a failed
  // comparison in the test.
  std::string ReadFile(const std::string& Path) const {
    QFile in(QString::fromStdString(Path));
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
  }
  std::string HostText(const ScriptedHost& Host) const {
    return "127.0.0.1:" + std::to_string(Host.Port());
  }

  QTemporaryDir folder;
};

// ---- Batch runs: exit codes, standard output and the summary ----

enum class THostPart { kModem, kHangsUpAfterFirst, kRefusing, kUnresolvable };

// One row of the table. Standard output is compared whole, standard error only as far as err goes;
// an empty err therefore checks nothing there.
struct TBatchCase {
  const char* name;
  THostPart host;
  std::string commandFile;
  std::vector<std::string> args;  // besides --batch, --host and --file
  int exitCode;
  std::string out;
  std::string err;  // the start of standard error
};

class BatchRunTest : public BatchFixture, public ::testing::WithParamInterface<TBatchCase> {};

TEST_P(BatchRunTest, ExitsWithItsCodeAndPrintsTheReplies) {
  const TBatchCase& row = GetParam();
  ScriptedHost host;
  // Built for every row, though it stays idle where hostText is changed to a refusing port or an
  // unresolvable name, as no connection reaches the host then.
  TModem modem(host);
  modem.Answer("AT+BAD", "ERROR");
  const RefusingPort refusing;
  std::string hostText = HostText(host);
  switch (row.host) {
    case THostPart::kModem:
      break;
    case THostPart::kHangsUpAfterFirst:
      modem.HangUpAfterFirst();
      break;
    case THostPart::kRefusing:
      hostText = "127.0.0.1:" + refusing.PortText();
      break;
    case THostPart::kUnresolvable:
      hostText = "no.such.host.invalid";
      break;
  }
  std::vector<std::string> args = {"--batch", "--host", hostText, "--file",
                                   WriteFile("commands.txt", row.commandFile)};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_EQ(outcome.out, row.out);
  // substr stops at the end of a shorter text, so an error output that is too short fails the
  // comparison instead of throwing.
  EXPECT_EQ(outcome.err.substr(0, row.err.size()), row.err) << outcome.err;
}

// The rows fix the exit codes: 0 for success, 2 for no connection, 3 for a host that closes too
// early, 4 for a failed check and 73 for the transcript. In ExpectedLineMissing "OK" does arrive,
// yet the one unmet --expect is enough for 4. Info.param.name becomes part of the test's name, so
// it must be unique and made of letters and digits.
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
        TBatchCase{"Unresolvable",
                   THostPart::kUnresolvable,
                   "ATZ\n",
                   {},
                   2,
                   "",
                   "telnet-test-utility: connect: WSocketResolveHost: Cannot convert host "
                   "address 'no.such.host.invalid', Error #11001.\n"},
        TBatchCase{"TranscriptCannotBeOpened",
                   THostPart::kModem,
                   "ATZ\n",
                   {"--transcript", "/nonexistent/folder/run.log"},
                   73,
                   "",
                   "telnet-test-utility: cannot open the transcript "}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(BatchFixture, UnreadableCommandFileIsExit66WithNothingSent) {
  ScriptedHost host;
  const TOutcome outcome =
      RunUtility({"--batch", "--host", HostText(host), "--file", PathOf("missing.txt")});
  EXPECT_EQ(outcome.exitCode, 66);
  // No connection at all shows that the command file is opened before the host is contacted.
  EXPECT_EQ(host.ConnectionCount(), 0);
}

TEST_F(BatchFixture, HostPortAndPortOptionReachTheSameHost) {
  ScriptedHost host;
  const std::string file = WriteFile("commands.txt", "ATZ\n");
  for (const std::vector<std::string>& target :
       {std::vector<std::string>{"--host", HostText(host)},
        std::vector<std::string>{"--host", "[127.0.0.1]:" + std::to_string(host.Port())},
        std::vector<std::string>{"--host", "127.0.0.1", "--port", std::to_string(host.Port())}}) {
    // A new modem for each round: the host has then seen 0, 1 and 2 connections, and each modem
    // must wait for the one after those. One modem kept for all rounds would carry over its done_
    // offset.
    TModem modem(host);
    std::vector<std::string> args = {"--batch", "--file", file, "--settle", "100"};
    args.insert(args.end(), target.begin(), target.end());
    const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
    // target[1] is the value given to --host, which tells the three spellings apart in a failure
    // message.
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
  bool answered = false;
  const auto started = Clock::now();
  const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file",
                                       WriteFile("one.txt", "ATZ\n"), "--settle", "20000"},
                                      [&] {
                                        // Received() still equals "ATZ\n" on later calls, so the
                                        // flag keeps the flood from being sent again after the
                                        // close.
                                        if (!answered && host.Received() == "ATZ\n") {
                                          answered = true;
                                          host.Send(flood);
                                          host.CloseGracefully();
                                        }
                                      });
  // Half of the 20 seconds given to --settle: a run that waited the settle time out could not
  // pass.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, 7), "line 1\n");
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3000);
}

// ---- Transcript and response times ----

TEST_F(BatchFixture, TranscriptRecordsTheSessionInOrderWithResponseTimes) {
  ScriptedHost host;
  constexpr milliseconds kDelay{120};
  TModem modem(host, kDelay);
  const std::string transcript = PathOf("run.log");
  // The file exists before the run, so a transcript that truncated it would lose this entry. The
  // second command holds the control byte 0x01, which the expected entries show as a blank.
  WriteFile("run.log", "earlier entry\n");
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("commands.txt", "ATZ\r\nAT\x01I\n"),
       "--transcript", transcript, "--settle", "200"},
      [&] { modem.Step(); });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  QStringList entries = QString::fromStdString(ReadFile(transcript)).split('\n');
  // Taken off the list before the loop, because this entry has no time stamp and would fail the
  // check made of the others.
  ASSERT_EQ(entries.takeFirst(), "earlier entry") << "the transcript is appended to";
  const QRegularExpression stamp(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
  std::vector<std::string> texts;
  std::vector<int> responseMs;
  const QRegularExpression responseTime(QStringLiteral(" \\((\\d+) ms\\)$"));
  for (QString entry : entries) {
    // The newline that ends the last entry leaves an empty string after split().
    if (entry.isEmpty()) {
      continue;
    }
    ASSERT_TRUE(stamp.match(entry).hasMatch()) << entry.toStdString();
    // The stamp and the response time are cut off and the time kept apart, since both differ from
    // run to run. What remains is text that can be compared exactly.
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
  // Both sizes are asserted before the loop indexes the vectors. Four times belong to two
  // commands, as the echo and the reply each carry one.
  ASSERT_EQ(modem.Exchanges().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& exchange = modem.Exchanges()[i];
    // Measured rather than taken as kDelay, since Step may run late. The reply's time is at 2 * i
    // + 1, that is 1 and 3, after the echo's at 0 and 2. With 121 ms measured here, 120 to 136
    // pass; the 1 ms below allows for both sides counting whole milliseconds.
    const auto hostMs =
        std::chrono::duration_cast<milliseconds>(exchange.answered - exchange.arrived).count();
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
  // The expression "^> ?$" given to --prompt matches this text with or without its blank, but not
  // a longer line that merely begins with it.
  modem.SetPrompt("> ");
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("commands.txt", "ATZ\nATI\nATH\n"),
       "--prompt", "^> ?$", "--timeout", "3000", "--settle", "100"},
      [&] { modem.Step(); });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  ASSERT_EQ(modem.Exchanges().size(), 3u);
  // Each later command reached the host after the prompt before it, and promptly.
  for (std::size_t i = 1; i < 3; ++i) {
    // Both times come from this process's steady clock, so they can be subtracted. A command sent
    // without waiting for the prompt would arrive before the previous answer and make the gap
    // negative. The loop starts at 1 because the first command has no prompt before it.
    const auto gap = modem.Exchanges()[i].arrived - modem.Exchanges()[i - 1].answered;
    EXPECT_GE(gap, milliseconds(0)) << i;
    EXPECT_LT(gap, milliseconds(100)) << i;
  }
}

TEST_F(BatchFixture, PromptThatNeverComesFailsTheRunAfterItsTimeout) {
  // No modem and no step function: the host accepts the connection and never answers.
  ScriptedHost host;
  const auto started = Clock::now();
  const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file",
                                       WriteFile("commands.txt", "ATZ\nATI\n"), "--prompt", "> $",
                                       "--timeout", "300", "--settle", "0"});
  EXPECT_EQ(outcome.exitCode, 4);
  EXPECT_EQ(outcome.err, "FAIL: no prompt within 300 ms after 'ATZ' and 1 more\n");
  // The second command is still sent after the first timeout. A missing prompt fails the run at
  // its end and doesn't stop the file, hence "and 1 more" in the message.
  EXPECT_EQ(host.Received(), "ATZ\nATI\n");
  // A floor of 900 ms, in which 2 * 300 is the full --timeout after each of the two commands. The
  // clock starts before the launch, so a slow start can only add to the time.
  EXPECT_GE(Clock::now() - started, milliseconds(300 + 2 * 300));
}

// ---- The command line itself ----

struct TUsageCase {
  // err leaves out the program name in front and the newline at the end, which the test adds. The
  // comparison is of the whole output, so a second line would fail it.
  const char* name;
  std::vector<std::string> args;
  std::string err;
};

class UsageTest : public BatchFixture, public ::testing::WithParamInterface<TUsageCase> {};

TEST_P(UsageTest, IsOneLineAndExit64WithNothingStarted) {
  const TOutcome outcome = RunUtility(GetParam().args);
  EXPECT_EQ(outcome.exitCode, 64);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "telnet-test-utility: " + GetParam().err + "\n");
}

// The file "f" is never created, yet these runs end with 64 and not 66: the arguments are checked
// before the file is opened. The bad ports are ones a careless parser would accept: 89226 wrapped
// at 65536 gives 23690, and "23691junk" cut short gives 23691. Offset 4 in "ERR(" is the end of
// the expression, where the parenthesis is missed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        TUsageCase{"UnknownOption", {"--colour"}, "Unknown option 'colour'."},
        TUsageCase{"MissingValue", {"--host"}, "Missing value after '--host'."},
        TUsageCase{"StrayArgument", {"10.0.0.7"}, "Unexpected argument '10.0.0.7'."},
        TUsageCase{"BatchWithoutFile",
                   {"--batch", "--host", "127.0.0.1"},
                   "--batch needs --host and --file."},
        TUsageCase{"CheckWithoutBatch", {"--expect", "OK"}, "--expect needs --batch."},
        TUsageCase{"InvalidExpression",
                   {"--batch", "--host", "h", "--file", "f", "--fail-on", "ERR("},
                   "Invalid regular expression 'ERR(': missing closing parenthesis at offset "
                   "4."},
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
  // RunUtility's default environment already has no display, so --help and --version must finish
  // before anything needs one.
  const TOutcome help = RunUtility({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The first 33 characters, cut in the middle of a word; the rest of the usage text may change
  // without breaking the test.
  EXPECT_EQ(help.out.substr(0, 33), "Usage: telnet-test-utility [optio");
  for (const char* option : {"--host <host>", "--batch", "--transcript <file>", "--expect <regex>",
                             "--prompt <regex>", "Exit status:", "  73  "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find("platform"), std::string::npos) << "Qt's own options stay hidden";
  const TOutcome version = RunUtility({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "telnet-test-utility " TTU_VERSION "\n");
}

TEST_F(BatchFixture, BatchRunsWithNoDisplayAtAll) {
  ScriptedHost host;
  TModem modem(host);
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--file", WriteFile("c.txt", "ATZ\n"), "--settle",
       "100"},
      [&] { modem.Step(); }, WithoutDisplay());
  // WithoutDisplay() is also the default of RunUtility. Naming it in the call keeps this test
  // valid should the default change.
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "ATZ\nOK\n");
}

// The window with its fields preset and RUN pressed from the command line; Qt's own -platform
// option still reaches the toolkit.
TEST_F(BatchFixture, WindowOptionsPresetTheFieldsAndPressRun) {
  ScriptedHost host;
  // Started directly and not through RunUtility, which waits for the end of the process, while the
  // window stays open after its run.
  QProcess window;
  window.setProcessEnvironment(WithoutDisplay());
  window.start(QStringLiteral(TTU_UTILITY_PATH),
               {"-platform", "offscreen", "--host", QString::fromStdString(HostText(host)),
                "--file", QString::fromStdString(WriteFile("c.txt", "ATZ\r\nATI\r\n")), "--run"});
  ASSERT_TRUE(window.waitForStarted());
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (host.Received() != "ATZ\nATI\n" && Clock::now() < deadline) {
    // Serves as the pause between two looks at the host and also lets QProcess notice an exit, so
    // that the state checked below is current.
    window.waitForFinished(10);
  }
  // Repeats the loop's condition, because the loop also ends at the deadline. The CR LF line ends
  // of the file reach the host as bare LF.
  EXPECT_EQ(host.Received(), "ATZ\nATI\n") << window.readAllStandardError().toStdString();
  EXPECT_EQ(window.state(), QProcess::Running) << "the window stays up after the run";
  window.kill();
  // Waits until the killed process is gone, so that the QProcess is not destroyed while its child
  // still runs.
  window.waitForFinished();
}

}  // namespace
