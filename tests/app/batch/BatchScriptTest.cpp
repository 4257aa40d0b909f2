// Test scripts (.tts) in batch mode, the utility's own binary against modems on scripted hosts of
// the loopback: steps that pass and move on at each answer, steps that fail (a timeout, %fail,
// "<!", the host's end) and what the summary, the table and the JUnit report say of them,
// captures and the variables of --var and the hosts file, the faults that stop a run before it
// connects, and --check, which connects to nothing.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportReaders.h"
#include "TableText.h"
#include "UtilityRun.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kProgram = "telnet-test-utility: ";
const std::string kNameRule = "a letter or '_', then letters, digits or '_'";

std::string Replaced(std::string Text, const std::map<std::string, std::string>& Values) {
  for (const auto& [key, value] : Values) {
    for (std::size_t at; (at = Text.find(key)) != std::string::npos;) {
      Text.replace(at, key.size(), value);
    }
  }
  return Text;
}

bool StartsWith(const std::string& Text, const std::string& Start) {
  return Text.compare(0, Start.size(), Start) == 0;
}

// Two modems on addresses of their own: the hosts of a hosts file, {a} and {b} in its text.
class TwoModems {
 public:
  TwoModems() : b_("127.0.0.2"), modemA_(a_), modemB_(b_) {}

  std::string A() const { return "127.0.0.1:" + std::to_string(a_.Port()); }
  std::string B() const { return "127.0.0.2:" + std::to_string(b_.Port()); }
  TModem& ModemB() { return modemB_; }
  int Connections() const { return a_.ConnectionCount() + b_.ConnectionCount(); }
  std::string ReceivedByB() const { return b_.Received(); }
  void Step() {
    modemA_.Step();
    modemB_.Step();
  }

 private:
  ScriptedHost a_;
  ScriptedHost b_;
  TModem modemA_;
  TModem modemB_;
};

class BatchScriptTest : public BatchFixture {
 protected:
  // Text with the paths of the test's files, {file} (File, else the script) and {hosts}, and the
  // modems' host texts {a} and {b}.
  std::string Filled(const std::string& Text, const TwoModems& Modems,
                     const std::string& File = {}) const {
    return Replaced(Text, {{"{file}", File.empty() ? PathOf("modem.tts") : File},
                           {"{hosts}", PathOf("hosts.txt")},
                           {"{a}", Modems.A()},
                           {"{b}", Modems.B()}});
  }
};

// No --settle: the run moves on at each answer (the timeouts are far longer than the test may
// take) and ends at the last one, with no second of settling after it; the value a step captured
// is sent back in the next line. With --settle the wait is there again.
TEST_F(BatchScriptTest, PassingScriptMovesOnAtEachAnswerAndEndsAtTheLast) {
  const std::string script = WriteFile("modem.tts",
                                       "%timeout 30s\n"
                                       "ATI\n"
                                       "< OK\n"
                                       "AT+CSQ\n"
                                       "< /^\\+CSQ: (?<rssi>\\d+),\\d+$/\n"
                                       "AT+X=${rssi}\n"
                                       "< OK\n");
  for (const std::optional<int> settle : {std::optional<int>(), std::optional<int>(1200)}) {
    ScriptedHost host;
    TModem modem(host);
    modem.Answer("AT+CSQ", "+CSQ: 23,99");
    std::vector<std::string> args = {"--batch", "--host", HostText(host), "--file", script};
    if (settle) {
      args.insert(args.end(), {"--settle", std::to_string(*settle)});
    }
    Clock::time_point closed{};
    const TOutcome outcome = RunUtility(args, [&] {
      modem.Step();
      if (closed == Clock::time_point{} && host.PeerClosed()) {
        closed = Clock::now();
      }
    });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "PASS\n");
    EXPECT_EQ(outcome.out, "ATI\nOK\nAT+CSQ\n+CSQ: 23,99\nAT+X=23\nOK\n");
    EXPECT_EQ(host.Received(), "ATI\nAT+CSQ\nAT+X=23\n");
    ASSERT_EQ(modem.Exchanges().size(), 3u);
    ASSERT_NE(closed, Clock::time_point{});
    const auto afterLastAnswer = closed - modem.Exchanges().back().answered;
    if (settle) {
      EXPECT_GE(afterLastAnswer, milliseconds(*settle));
    } else {
      EXPECT_LT(afterLastAnswer, milliseconds(1000)) << "the default --settle was waited";
    }
  }
}

// A last step that matched a line the modem had not ended yet: the run waits for that line's
// end, so the line is in the output whole, and ends then.
TEST_F(BatchScriptTest, LastAnswerMatchedBeforeItsLineEndIsOutputWhole) {
  const std::string script = WriteFile("modem.tts", "ATI\n< ttu-42\n");
  ScriptedHost host;
  Clock::time_point answered{};
  const TOutcome outcome = RunUtility({"--batch", "--host", HostText(host), "--file", script}, [&] {
    if (answered == Clock::time_point{} && host.Received() == "ATI\n") {
      host.Send("ATI\r\nttu-42");
      answered = Clock::now();
    } else if (answered != Clock::time_point{} && Clock::now() - answered > milliseconds(40)) {
      host.Send("\r\n");
      answered = Clock::time_point::max();
    }
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "ATI\nttu-42\n");
}

struct TFailingCase {
  const char* name;
  std::string script;
  std::map<std::string, std::string> answers;
  std::vector<std::string> args;
  std::string prompt;  // the modem's, after each answer
  int exitCode;
  std::string summary;  // the start of the one line on standard error
  std::string received;
};

class FailingScriptTest : public BatchFixture,
                          public ::testing::WithParamInterface<TFailingCase> {};

// The summary names the step that failed by its line and what it sent, says why, and quotes what
// the modem said; nothing after that step is sent. The checks of the command line are judged
// beside the script's.
TEST_P(FailingScriptTest, SummaryNamesTheStep) {
  const TFailingCase& row = GetParam();
  ScriptedHost host;
  TModem modem(host);
  for (const auto& [command, reply] : row.answers) {
    modem.Answer(command, reply);
  }
  modem.SetPrompt(row.prompt);
  std::vector<std::string> args = {"--batch", "--host", HostText(host), "--file",
                                   WriteFile("modem.tts", row.script)};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const TOutcome outcome = RunUtility(args, [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_TRUE(StartsWith(outcome.err, row.summary)) << outcome.err;
  EXPECT_EQ(TextLines(outcome.err).size(), 1u) << "one line: " << outcome.err;
  EXPECT_EQ(host.Received(), row.received);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingScriptTest,
    ::testing::Values(
        TFailingCase{"Timeout",
                     "%timeout 300ms\nAT+CSQ\n< +CSQ:\nATI\n< OK\n",
                     {{"AT+CSQ", "ERROR"}},
                     {},
                     "",
                     4,
                     "FAIL: line 2: AT+CSQ: no line contained '+CSQ:' within 300 ms; the modem "
                     "said: ERROR (0.",
                     "AT+CSQ\n"},
        TFailingCase{"FailPattern",
                     "%fail /^ERROR/\nATI\n<5s OK\nAT\n< OK\n",
                     {{"ATI", "ERROR 5"}},
                     {},
                     "",
                     4,
                     "FAIL: line 2: ATI: %fail /^ERROR/ matched: ERROR 5 (0.",
                     "ATI\n"},
        TFailingCase{"Forbidden",
                     "ATD\n<! BUSY\n<5s CONNECT\nATH\n",
                     {{"ATD", "BUSY"}},
                     {},
                     "",
                     4,
                     "FAIL: line 1: ATD: 'BUSY' must not appear, but the modem said: BUSY (0.",
                     "ATD\n"},
        TFailingCase{"FailOnBesideTheScript",
                     "ATI\n<5s OK\n",
                     {{"ATI", "OK, ERR 7"}},
                     {"--fail-on", "ERR"},
                     "",
                     4,
                     "FAIL: 'ERR' matched 'OK, ERR 7'\n",
                     "ATI\n"},
        TFailingCase{"ExpectBesideTheScript",
                     "ATI\n<5s OK\n",
                     {},
                     {"--expect", "^NEVER$"},
                     "",
                     4,
                     "FAIL: expected '^NEVER$'\n",
                     "ATI\n"},
        // Steps with no expectation go on at the prompt; a prompt that never came would fail
        // them, after 20 s each.
        TFailingCase{"PromptPacesStepsWithoutExpectations",
                     "ATZ\nATI\n",
                     {},
                     {"--prompt", "> $", "--timeout", "20000"},
                     "> ",
                     0,
                     "PASS\n",
                     "ATZ\nATI\n"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// A host that hangs up during the script: its step failed as closed (exit 3), the table's cell
// names it, the steps after it are skipped cases of the report, and the other host passes.
TEST_F(BatchScriptTest, HostThatClosesMidScriptSkipsTheRest) {
  ScriptedHost closing;
  ScriptedHost modemHost("127.0.0.2");
  TModem hangsUp(closing);
  hangsUp.HangUpAfterFirst();
  TModem modem(modemHost);
  const std::vector<std::string> texts = {HostText(closing),
                                          "127.0.0.2:" + std::to_string(modemHost.Port())};
  const std::string report = PathOf("report.xml");
  const TOutcome outcome =
      RunUtility({"--batch", "--host", texts[0], "--host", texts[1], "--junit", report, "--file",
                  WriteFile("modem.tts", "%timeout 5s\nATZ\n< OK\nATI\n< OK\nAT&V\n< OK\n")},
                 [&] {
                   hangsUp.Step();
                   modem.Step();
                 });
  EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
  const auto cells = ResultCells(outcome.err, texts);
  EXPECT_TRUE(StartsWith(cells.count(texts[0]) ? cells.at(texts[0]) : "no row",
                         "CLOSED: line 4: ATI: the host "))
      << outcome.err;
  EXPECT_EQ(cells.count(texts[1]) ? cells.at(texts[1]) : "no row", "PASS");
  EXPECT_EQ(closing.Received().find("AT&V"), std::string::npos);
  const std::string dump = JUnitDump(report);
  const std::size_t failure = dump.find("failure message=\"line 4: ATI: the host ");
  ASSERT_NE(failure, std::string::npos) << dump;
  EXPECT_NE(dump.find("type=\"closed\"", failure), std::string::npos) << dump;
  EXPECT_NE(
      dump.find("case name=\"line 6: AT&V\" classname=\"" + texts[0] + "\" time=0.000\nskipped "),
      std::string::npos)
      << dump;
  EXPECT_NE(dump.find("suite name=\"" + texts[0] + "\""), std::string::npos);
  EXPECT_NE(dump.find("failures=1 errors=0 skipped=1"), std::string::npos) << dump;
}

// --var beats the hosts-file line, which beats the script's %set.
TEST_F(BatchScriptTest, VariablesOfTheCommandLineTheHostsFileAndTheScript) {
  ScriptedHost host;
  TModem modem(host);
  const std::string hosts = WriteFile("hosts.txt", HostText(host) + "  A=file B=file\n");
  const TOutcome outcome =
      RunUtility({"--batch", "--hosts", hosts, "--var", "A=cli", "--file",
                  WriteFile("modem.tts",
                            "%set A=script\n%set B=script\n%set C=script\nAT+V=${A},${B},${C}\n"
                            "<5s OK\n")},
                 [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(host.Received(), "AT+V=cli,file,script\n");
}

struct TRefusedCase {
  const char* name;
  std::optional<std::string> script;  // none: the file does not exist
  std::vector<std::string> args;
  int exitCode;
  std::string err;  // {file}, {hosts}, {a}, {b}: see Filled
};

class RefusedScriptTest : public BatchScriptTest,
                          public ::testing::WithParamInterface<TRefusedCase> {};

// A script that cannot be played to every host is refused whole before anything connects, every
// fault said on a line of its own.
TEST_P(RefusedScriptTest, BeforeAnythingConnects) {
  const TRefusedCase& row = GetParam();
  TwoModems modems;
  WriteFile("hosts.txt", Filled("# the bench\n{a} PIN=1234\n{b}\n", modems));
  if (row.script) {
    WriteFile("modem.tts", *row.script);
  }
  std::vector<std::string> args = {"--batch", "--file", PathOf("modem.tts"), "--hosts",
                                   PathOf("hosts.txt")};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const TOutcome outcome = RunUtility(args, [&] { modems.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_EQ(outcome.err, Filled(row.err, modems));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(modems.Connections(), 0);
}

const std::string kPinUndefined =
    "${PIN} is not defined for host {b} ({hosts}:3): give it with --var PIN=VALUE, on the "
    "hosts-file line, with %set or capture it\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedScriptTest,
    ::testing::Values(
        TRefusedCase{"EveryFault",
                     "ATI\n< OK\n%timout 3s\n< /a(/\nAT\\q\n",
                     {},
                     65,
                     kProgram + "{file}:3: unknown setting '%timout'\n" + kProgram +
                         "{file}:4: a regular expression does not compile: missing closing "
                         "parenthesis at offset 2\n" +
                         kProgram + "{file}:5: unknown escape \\q: write \\\\ for a backslash\n"},
        TRefusedCase{"NoStep",
                     "# nothing yet\n",
                     {},
                     65,
                     kProgram + "the test script '{file}' has no step\n"},
        TRefusedCase{"UndefinedForOneHost",
                     "%timeout 300ms\nAT+CPIN=${PIN}\n< OK\n",
                     {},
                     65,
                     kProgram + "{file}:2: " + kPinUndefined},
        TRefusedCase{"Unreadable",
                     std::nullopt,
                     {},
                     66,
                     kProgram + "cannot read the command file '{file}': No such file or "
                                "directory\n"}),
    [](const auto& Info) { return std::string(Info.param.name); });

struct TCheckCase {
  const char* name;
  const char* fileName;
  std::optional<std::string> file;   // none: it does not exist
  std::optional<std::string> hosts;  // none: no --hosts
  std::vector<std::string> args;
  int exitCode;
  std::string err;
};

class CheckTest : public BatchScriptTest, public ::testing::WithParamInterface<TCheckCase> {};

// --check lists every fault as FILE:LINE: (or FILE: for the file as a whole) and nothing else,
// connects to nothing, and ends with 0, 65 or 66.
TEST_P(CheckTest, ListsEveryFaultAndConnectsToNothing) {
  const TCheckCase& row = GetParam();
  TwoModems modems;
  const std::string file = PathOf(row.fileName);
  if (row.file) {
    WriteFile(row.fileName, *row.file);
  }
  std::vector<std::string> args = {"--check", "--file", file};
  if (row.hosts) {
    WriteFile("hosts.txt", Filled(*row.hosts, modems));
    args.insert(args.end(), {"--hosts", PathOf("hosts.txt")});
  }
  for (const std::string& arg : row.args) {
    args.push_back(Filled(arg, modems));
  }
  const TOutcome outcome = RunUtility(args, [&] { modems.Step(); });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  EXPECT_EQ(outcome.err, Filled(row.err, modems, file));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(modems.Connections(), 0);
}

const std::string kPinScript = "AT+CPIN=${PIN}\n< OK\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTest,
    ::testing::Values(
        TCheckCase{"Sound", "modem.tts", kPinScript, "{a} PIN=1\n{b} PIN=2\n", {}, 0, ""},
        TCheckCase{"FaultsOfTheScriptThenOfTheHosts",
                   "modem.tts",
                   "ATI\n%timout 3s\n\\%ok\n%retry 3\n",
                   "{a}\n\n{b} lan\n[::1\n",
                   {},
                   65,
                   "{file}:2: unknown setting '%timout'\n"
                   "{file}:4: '%retry' takes N every DURATION, such as 3 every 1s\n"
                   "{hosts}:3: 'lan' after the host is not NAME=VALUE (a name is " +
                       kNameRule +
                       ")\n"
                       "{hosts}:4: unbalanced brackets in '[::1': [ipv6] or [ipv6]:port "
                       "expected\n"},
        TCheckCase{"UndefinedNamesTheHost",
                   "modem.tts",
                   kPinScript,
                   "{a} PIN=1\n# b\n{b}\n",
                   {"--host", "{a}"},
                   65,
                   "{file}:1: ${PIN} is not defined for host {a} (--host): give it with --var "
                   "PIN=VALUE, on the hosts-file line, with %set or capture it\n"
                   "{file}:1: " +
                       kPinUndefined},
        TCheckCase{"VarDefinesItForEveryHost",
                   "modem.tts",
                   kPinScript,
                   "{a}\n{b}\n",
                   {"--var", "PIN=0000", "--batch"},
                   0,
                   ""},
        TCheckCase{"UndefinedWithoutHosts",
                   "modem.tts",
                   kPinScript,
                   std::nullopt,
                   {},
                   65,
                   "{file}:1: ${PIN} is not defined: give it with --var PIN=VALUE, on the "
                   "hosts-file line, with %set or capture it\n"},
        TCheckCase{"NoStep",
                   "modem.tts",
                   "# nothing yet\n",
                   std::nullopt,
                   {},
                   65,
                   "{file}: the test script has no step\n"},
        TCheckCase{"ScriptUnreadable",
                   "modem.tts",
                   std::nullopt,
                   "{a} x\n",
                   {},
                   66,
                   "{file}: cannot read the test script: No such file or directory\n"
                   "{hosts}:1: 'x' after the host is not NAME=VALUE (a name is " +
                       kNameRule + ")\n"},
        TCheckCase{"HostsFileUnreadable",
                   "modem.tts",
                   kPinScript,
                   std::nullopt,
                   {"--var", "PIN=1", "--hosts", "{hosts}.missing"},
                   66,
                   "{hosts}.missing: cannot read the hosts file: No such file or directory\n"},
        TCheckCase{"PlainFile", "at.txt", "ATZ\r\n", "{a}\n", {}, 0, ""},
        TCheckCase{"PlainFileWithNothingToSend",
                   "at.txt",
                   "\r\r",
                   std::nullopt,
                   {},
                   65,
                   "{file}: the command file has no line to send\n"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// The report of a script: one case per step, named by its line and what it sent, with its reply
// lines and the %say text; a step %retry sent again is one case, failed with its failure's type;
// the steps after it are skipped; the capture is the suite's property. The --expect case stays.
TEST_F(BatchScriptTest, JUnitReportHasACasePerStep) {
  ScriptedHost host;
  TModem modem(host);
  modem.Answer("AT+CSQ", "+CSQ: 23,99");
  modem.Answer("AT+COPS?", "+COPS: 2");
  const std::string report = PathOf("report.xml");
  const TOutcome outcome = RunUtility(
      {"--batch", "--host", HostText(host), "--expect", "^OK$", "--junit", report, "--file",
       WriteFile("modem.tts",
                 "%timeout 300ms\n"
                 "ATI\n"
                 "< OK\n"
                 "%say checking the signal\n"
                 "AT+CSQ\n"
                 "< /^\\+CSQ: (?<rssi>\\d+),\\d+$/\n"
                 "%retry 2 every 0ms\n"
                 "AT+COPS?\n"
                 "< +COPS: 0\n"
                 "ATI\n"
                 "< OK\n"
                 "AT&V\n")},
      [&] { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 4) << outcome.err;
  ExpectXmllintReads(report);
  std::string dump = JUnitDump(report);
  // The time a case took, checked below, and the seconds a message quotes vary from run to run.
  const QRegularExpression failedCaseTime(R"(case name="line 8: AT\+COPS\?" \S+ time=(\d+\.\d+))");
  const auto failedTime = failedCaseTime.match(QString::fromStdString(dump));
  ASSERT_TRUE(failedTime.hasMatch()) << dump;
  EXPECT_GE(failedTime.captured(1).toDouble(), 0.6) << "both tries are the step's time";
  dump = QString::fromStdString(dump)
             .replace(QRegularExpression(R"(time=\d+\.\d+)"), "time=T")
             .replace(QRegularExpression(R"(timestamp="[^"]*")"), "timestamp=TS")
             .replace(QRegularExpression(R"(\(0\.\d\d s)"), "(S")
             .toStdString();
  const std::string h = HostText(host);
  const std::string timeout =
      "line 8: AT+COPS?: no line contained '+COPS: 0' within 300 ms; the modem said: +COPS: 2 (S";
  EXPECT_EQ(dump,
            "testsuites name=\"telnet-test-utility\" tests=6 failures=1 errors=0 time=T\n"
            "suite name=\"" +
                h + "\" hostname=\"" + h +
                "\" timestamp=TS tests=6 failures=1 errors=0 skipped=2 time=T\n"
                "property name=\"rssi\" value=\"23\"\n"
                "case name=\"line 2: ATI\" classname=\"" +
                h +
                "\" time=T\n"
                "out \"ATI\\nOK\\nchecking the signal\"\n"
                "case name=\"line 5: AT+CSQ\" classname=\"" +
                h +
                "\" time=T\n"
                "out \"AT+CSQ\\n+CSQ: 23,99\"\n"
                "case name=\"line 8: AT+COPS?\" classname=\"" +
                h +
                "\" time=T\n"
                "failure message=\"" +
                timeout + ", try 2 of 2)\" type=\"timeout\" text=\"" + timeout +
                ", try 2 of 2)\"\n"
                "out \"AT+COPS?\\n+COPS: 2\\n" +
                timeout + ", try 1 of 2)\\nAT+COPS?\\n+COPS: 2\"\n" +
                "case name=\"line 10: ATI\" classname=\"" + h +
                "\" time=T\n"
                "skipped message=null type=null text=null\n"
                "case name=\"line 12: AT&V\" classname=\"" +
                h +
                "\" time=T\n"
                "skipped message=null type=null text=null\n"
                "case name=\"expect '^OK$'\" classname=\"" +
                h + "\" time=T\n");
}

// A bench of three modems, one of which fails a step: the table names its step, the others pass.
TEST_F(BatchScriptTest, OneFailingStepAmongManyHosts) {
  std::vector<std::unique_ptr<ScriptedHost>> hosts;
  std::vector<std::unique_ptr<TModem>> modems;
  std::vector<std::string> texts;
  std::string list;
  for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
    hosts.push_back(std::make_unique<ScriptedHost>(address));
    modems.push_back(std::make_unique<TModem>(*hosts.back()));
    texts.push_back(std::string(address) + ":" + std::to_string(hosts.back()->Port()));
    list += texts.back() + "\n";
  }
  modems[1]->Answer("AT+CSQ", "ERROR");
  const TOutcome outcome =
      RunUtility({"--batch", "--hosts", WriteFile("hosts.txt", list), "--file",
                  WriteFile("modem.tts", "%timeout 300ms\nATI\n< OK\nAT+CSQ\n< OK\n")},
                 [&] {
                   for (const auto& modem : modems) {
                     modem->Step();
                   }
                 });
  EXPECT_EQ(outcome.exitCode, 4) << outcome.err;
  const auto cells = ResultCells(outcome.err, texts);
  for (const std::size_t passing : {0u, 2u}) {
    EXPECT_EQ(cells.count(texts[passing]) ? cells.at(texts[passing]) : "no row", "PASS")
        << outcome.err;
  }
  const std::string failed = cells.count(texts[1]) ? cells.at(texts[1]) : "no row";
  EXPECT_TRUE(StartsWith(failed,
                         "FAIL: line 4: AT+CSQ: no line contained 'OK' within 300 ms; "
                         "the modem said: ERROR (0."))
      << outcome.err;
  const std::vector<std::string> table = TableLines(outcome.err);
  ASSERT_FALSE(table.empty()) << outcome.err;
  EXPECT_EQ(table.back(), "3 hosts: 2 passed, 1 failed, 0 no session, 0 closed");
}

}  // namespace
