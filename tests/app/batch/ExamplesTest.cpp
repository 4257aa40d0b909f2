// The example test scripts of data/examples, as a user runs them: the utility's own binary in
// batch mode plays each, as written, to a modem (or a router) on loopback that answers as a real
// one does. Each example must pass, and fail where its checks are there to catch a fault.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UtilityRun.h"
#include "support/ScriptedHost.h"

namespace {

constexpr char kCtrlZ = '\x1A';
const std::string kImei = "356938035643809";
const std::string kPhone = "+4912345678";
const std::string kSmsText = "Test message from the modem bench";  // sms.tts's own TEXT

std::string Example(const std::string& Name) {
  return std::string(TTU_EXAMPLES_DIR) + "/" + Name;
}

// "line N: ", N the example's first line that is exactly Text: how a failure names its step.
std::string LineOf(const std::string& Name, const std::string& Text) {
  QFile file(QString::fromStdString(Example(Name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Name;
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  const auto at = lines.indexOf(QString::fromStdString(Text));
  EXPECT_GE(at, 0) << Name << " has no line '" << Text << "'";
  return "line " + std::to_string(at + 1) + ": ";
}

bool Holds(const std::string& Text, const std::string& Piece) {
  return Text.find(Piece) != std::string::npos;
}

// A modem behind a telnet bridge, as the examples talk to it. It echoes what it receives (E1),
// ends a command at its carriage return (a line feed is nothing), frames every answer line with
// CR LF (V1), takes a text message after its "> " prompt up to Ctrl-Z, and after CONNECT is online
// until "+++" comes after a second of silence (the guard time). Step() plays it; call it often.
class TAtModem {
 public:
  // A second, less what the utility's millisecond clock may take off its %sleep.
  static constexpr milliseconds kGuardTime{990};

  explicit TAtModem(ScriptedHost& Host) : host_(Host) {}

  // The lines a command gets, its final result code last; any other command gets OK.
  void Answer(const std::string& Command, std::vector<std::string> Lines) {
    answers_[Command] = std::move(Lines);
  }
  // AT+CREG? answers "searching" Polls times, then Stat (1 home, 5 roaming).
  void RegisterAfter(int Polls, char Stat) {
    searchingPolls_ = Polls;
    registeredStat_ = Stat;
  }
  // What ATD gets; CONNECT puts the modem online.
  void SetDialResult(std::string Result) { dialResult_ = std::move(Result); }
  // A message to the SIM's own number comes back (+CMTI) with this text instead of its own.
  void DeliverInstead(std::string Text) { delivered_ = std::move(Text); }
  // The bridge closes the session once this many commands have been answered.
  void HangUpAfter(int Commands) { hangUpAfter_ = Commands; }

  // The commands it took, in order.
  const std::vector<std::string>& Commands() const { return commands_; }
  // Back in command mode from online by "+++" after the guard time.
  bool Escaped() const { return escaped_; }

  void Step() {
    if (closed_) {
      return;
    }
    const std::string received = host_.Received();
    if (done_ == received.size()) {
      return;
    }
    const Clock::time_point now = Clock::now();
    const bool afterSilence = now - lastInput_ >= kGuardTime;
    lastInput_ = now;
    for (bool first = true; done_ < received.size(); first = false) {
      Take(received[done_++], first && afterSilence);
    }
    if (!out_.empty()) {
      host_.Send(out_);
      out_.clear();
    }
    if (hangUpAfter_ > 0 && static_cast<int>(commands_.size()) >= hangUpAfter_) {
      host_.CloseGracefully();
      closed_ = true;
    }
  }

 private:
  enum class TMode { kCommand, kText, kOnline };

  void Take(char Byte, bool AfterSilence) {
    switch (mode_) {
      case TMode::kCommand:
        out_ += Byte;
        if (Byte == '\r') {
          if (!line_.empty()) {
            Command(line_);
          }
          line_.clear();
        } else if (Byte != '\n') {
          line_ += Byte;
        }
        return;
      case TMode::kText:
        if (Byte == kCtrlZ) {
          MessageSent();
        } else {
          out_ += Byte;
          text_ += Byte;
        }
        return;
      case TMode::kOnline:
        // Data for the far end; "+++" counts only after the guard time's silence.
        pluses_ = Byte == '+' && (pluses_ > 0 || AfterSilence) ? pluses_ + 1 : 0;
        if (pluses_ == 3) {
          escaped_ = true;
          mode_ = TMode::kCommand;
          Say({"OK"});
        }
        return;
    }
  }

  void Say(const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) {
      out_ += "\r\n" + line + "\r\n";
    }
  }

  void Command(const std::string& Command) {
    commands_.push_back(Command);
    constexpr std::string_view kSend = "AT+CMGS=\"";
    if (Command.rfind(kSend, 0) == 0) {
      recipient_ = Command.substr(kSend.size(), Command.size() - kSend.size() - 1);
      text_.clear();
      mode_ = TMode::kText;
      out_ += "\r\n> ";
      return;
    }
    if (Command.rfind("ATD", 0) == 0) {
      Say({dialResult_});
      if (dialResult_.rfind("CONNECT", 0) == 0) {
        mode_ = TMode::kOnline;
        pluses_ = 0;
      }
      return;
    }
    if (Command == "AT+CREG?") {
      const bool searching = searchingPolls_-- > 0;
      Say({std::string("+CREG: 0,") + (searching ? '2' : registeredStat_), "OK"});
      return;
    }
    if (Command == "AT+CMGR=" + std::to_string(kIndex)) {
      if (stored_) {
        Say({"+CMGR: \"REC UNREAD\",\"" + recipient_ + "\",,\"26/01/05,10:15:01+04\"",
             delivered_.value_or(text_), "OK"});
      } else {
        Say({"+CMS ERROR: 321"});
      }
      return;
    }
    const auto answer = answers_.find(Command);
    Say(answer != answers_.end() ? answer->second : std::vector<std::string>{"OK"});
  }

  // Sent; one to the SIM's own number is soon stored and announced.
  void MessageSent() {
    mode_ = TMode::kCommand;
    Say({"+CMGS: 17", "OK"});
    if (recipient_ == kPhone) {
      stored_ = true;
      Say({"+CMTI: \"SM\"," + std::to_string(kIndex)});
    }
  }

  static constexpr int kIndex = 3;  // where a message that arrives is stored

  ScriptedHost& host_;
  std::map<std::string, std::vector<std::string>> answers_;
  int searchingPolls_ = 0;
  char registeredStat_ = '1';
  std::string dialResult_ = "CONNECT 9600";
  std::optional<std::string> delivered_;
  int hangUpAfter_ = 0;

  TMode mode_ = TMode::kCommand;
  std::size_t done_ = 0;
  Clock::time_point lastInput_ = Clock::now();
  std::string line_;
  std::string out_;
  std::vector<std::string> commands_;
  std::string recipient_;
  std::string text_;
  bool stored_ = false;
  int pluses_ = 0;
  bool escaped_ = false;
  bool closed_ = false;
};

// The modem's answers to identity-and-signal.tts, with the signal it reports.
void AnswerIdentity(TAtModem& Modem, const std::string& Signal) {
  Modem.Answer("ATI", {"SOLMAR SM-200", "Revision: SM200R01A07", "OK"});
  Modem.Answer("AT+CGMI", {"SOLMAR", "OK"});
  Modem.Answer("AT+CGSN", {kImei, "OK"});
  Modem.Answer("AT+CSQ", {Signal, "OK"});
}

// A router's telnet login as its telnetd plays it: "router login: " and "Password: " with no line
// end, the name echoed and the password not, "Login incorrect" for a wrong one, then a shell
// whose prompt ends in "# ". Lines end at their line feed; carriage returns are dropped.
class TRouter {
 public:
  TRouter(ScriptedHost& Host, std::string Password) : host_(Host), password_(std::move(Password)) {
    host_.SetOnConnect("\r\n" + kLogin);
  }

  void Step() {
    const std::string received = host_.Received();
    std::string out;
    for (; done_ < received.size(); ++done_) {
      const char byte = received[done_];
      if (byte != '\n') {
        line_ += byte == '\r' || byte == '\0' ? "" : std::string(1, byte);
        continue;
      }
      out += Line(line_);
      line_.clear();
    }
    if (!out.empty()) {
      host_.Send(out);
    }
  }

 private:
  enum class TState { kUser, kPassword, kShell };
  inline static const std::string kLogin = "router login: ";
  inline static const std::string kPrompt = "root@router:~# ";

  // The answer to a line received.
  std::string Line(const std::string& Text) {
    switch (state_) {
      case TState::kUser:
        user_ = Text;
        state_ = TState::kPassword;
        return Text + "\r\nPassword: ";
      case TState::kPassword:
        if (user_ != "admin" || Text != password_) {
          state_ = TState::kUser;
          return "\r\nLogin incorrect\r\n" + kLogin;
        }
        state_ = TState::kShell;
        return "\r\n\r\n\r\nBusyBox v1.36.1 (2024-01-01) built-in shell (ash)\r\n\r\n" + kPrompt;
      case TState::kShell:
        if (Text == "uname -a") {
          return Text +
                 "\r\nLinux router 5.15.137 #0 SMP Mon Jan 1 00:00:00 2024 mips GNU/Linux\r\n" +
                 kPrompt;
        }
        return Text + "\r\n-sh: " + Text + ": not found\r\n" + kPrompt;
    }
    return {};
  }

  ScriptedHost& host_;
  std::string password_;
  TState state_ = TState::kUser;
  std::size_t done_ = 0;
  std::string line_;
  std::string user_;
};

// What one play left: its outcome, transcript and JUnit report.
struct TPlayed {
  TOutcome outcome;
  std::string transcript;
  std::string junit;
};

class ExamplesTest : public BatchFixture {
 protected:
  // Plays the example Name to Host in batch mode, with a transcript and a JUnit report, each of
  // Vars given with --var, and Step playing the host's part.
  TPlayed Play(const std::string& Name, const ScriptedHost& Host,
               const std::vector<std::string>& Vars, const std::function<void()>& Step) {
    std::vector<std::string> args = {"--batch", "--host", HostText(Host), "--file", Example(Name)};
    args.insert(args.end(),
                {"--transcript", PathOf("transcript.log"), "--junit", PathOf("report.xml")});
    for (const std::string& var : Vars) {
      args.insert(args.end(), {"--var", var});
    }
    TPlayed played;
    played.outcome = RunUtility(args, Step);
    played.transcript = ReadFile(PathOf("transcript.log"));
    played.junit = ReadFile(PathOf("report.xml"));
    return played;
  }
};

// ---- Every example reads without a fault, given what it needs ----

struct TNeedsCase {
  const char* example;
  std::vector<std::string> vars;  // NAME=VALUE: what it cannot do without
};

void PrintTo(const TNeedsCase& Row, std::ostream* Out) {
  *Out << Row.example;
}

class ExampleNeedsTest : public ExamplesTest, public ::testing::WithParamInterface<TNeedsCase> {};

// With its variables given the script has no fault; without one of them it is refused, naming it.
TEST_P(ExampleNeedsTest, ChecksCleanOnlyWithItsVariables) {
  const TNeedsCase& row = GetParam();
  std::vector<std::string> all = {"--check", "--file", Example(row.example)};
  for (const std::string& var : row.vars) {
    all.insert(all.end(), {"--var", var});
  }
  const TOutcome clean = RunUtility(all);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, "");

  for (const std::string& missing : row.vars) {
    std::vector<std::string> args = {"--check", "--file", Example(row.example)};
    for (const std::string& var : row.vars) {
      if (var != missing) {
        args.insert(args.end(), {"--var", var});
      }
    }
    const TOutcome refused = RunUtility(args);
    const std::string name = missing.substr(0, missing.find('='));
    EXPECT_EQ(refused.exitCode, 65) << missing;
    EXPECT_TRUE(Holds(refused.err, "${" + name + "} is not defined")) << refused.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleNeedsTest,
    ::testing::Values(TNeedsCase{"identity-and-signal.tts", {}}, TNeedsCase{"registration.tts", {}},
                      TNeedsCase{"sms.tts", {"PHONE=" + kPhone}},
                      TNeedsCase{"dial.tts", {"NUMBER=5551234"}},
                      TNeedsCase{"router-login.tts", {"PASSWORD=s3cret-Pa55"}}),
    [](const auto& Info) {
      std::string name = Info.param.example;
      name = name.substr(0, name.find('.'));
      std::erase(name, '-');
      return name;
    });

// A new example is checked too.
TEST_F(ExamplesTest, EveryExampleInTheFolderReadsWithoutFault) {
  const QStringList names =
      QDir(QStringLiteral(TTU_EXAMPLES_DIR)).entryList({QStringLiteral("*.tts")}, QDir::Files);
  ASSERT_FALSE(names.isEmpty()) << TTU_EXAMPLES_DIR;
  for (const QString& name : names) {
    const TOutcome checked =
        RunUtility({"--check", "--file", Example(name.toStdString()), "--var", "PHONE=" + kPhone,
                    "--var", "NUMBER=5551234", "--var", "PASSWORD=s3cret-Pa55"});
    EXPECT_EQ(checked.exitCode, 0) << name.toStdString() << ": " << checked.err;
  }
}

// ---- identity-and-signal.tts ----

struct TSignalRow {
  const char* name;
  std::string csq;
  int exitCode;
};

void PrintTo(const TSignalRow& Row, std::ostream* Out) {
  *Out << Row.name;
}

class IdentityAndSignalTest : public ExamplesTest,
                              public ::testing::WithParamInterface<TSignalRow> {};

// RSSI 10 to 31 passes, with the identity and the signal captured and said; a weaker or unknown
// signal fails the AT+CSQ step at once.
TEST_P(IdentityAndSignalTest, PassesOnlyWithSignalInRange) {
  const TSignalRow& row = GetParam();
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TAtModem modem(host);
  AnswerIdentity(modem, row.csq);
  const TPlayed played = Play("identity-and-signal.tts", host, {}, [&] { modem.Step(); });
  EXPECT_EQ(played.outcome.exitCode, row.exitCode) << played.outcome.err;
  EXPECT_EQ(modem.Commands(),
            (std::vector<std::string>{"ATE1V1", "ATI", "AT+CGMI", "AT+CGSN", "AT+CSQ"}));
  EXPECT_TRUE(Holds(played.transcript, "# captured imei=" + kImei)) << played.transcript;
  EXPECT_TRUE(Holds(played.transcript, "# say SOLMAR, IMEI " + kImei)) << played.transcript;
  EXPECT_TRUE(Holds(played.junit, "<property name=\"imei\" value=\"" + kImei + "\"/>"))
      << played.junit;
  const std::string rssi = row.csq.substr(6, row.csq.find(',') - 6);
  if (row.exitCode == 0) {
    EXPECT_TRUE(Holds(played.transcript, "# say signal: RSSI " + rssi + ", BER "))
        << played.transcript;
    return;
  }
  const std::string step = LineOf("identity-and-signal.tts", "AT+CSQ") + "AT+CSQ: ";
  EXPECT_TRUE(Holds(
      played.outcome.err,
      "FAIL: " + step + "/^\\+CSQ: ([0-9]|99),/ must not appear, but the modem said: " + row.csq))
      << played.outcome.err;
  EXPECT_TRUE(Holds(played.junit, "type=\"fail\"")) << played.junit;
  EXPECT_FALSE(Holds(played.transcript, "# say signal")) << played.transcript;
}

INSTANTIATE_TEST_SUITE_P(Signals, IdentityAndSignalTest,
                         ::testing::Values(TSignalRow{"Good", "+CSQ: 23,99", 0},
                                           TSignalRow{"Floor", "+CSQ: 10,0", 0},
                                           TSignalRow{"Strongest", "+CSQ: 31,99", 0},
                                           TSignalRow{"TooWeak", "+CSQ: 9,99", 4},
                                           TSignalRow{"Unknown", "+CSQ: 99,99", 4}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- registration.tts ----

// The modem searches for two polls and then is registered: the third try of AT+CREG? passes, a
// second after the second; roaming passes at once.
TEST_F(ExamplesTest, RegistrationPollsUntilRegistered) {
  for (const auto& [polls, stat] : {std::pair{2, '1'}, std::pair{0, '5'}}) {
    ScriptedHost host;
    ASSERT_TRUE(host.Listening()) << host.Error();
    TAtModem modem(host);
    modem.Answer("AT+CPIN?", {"+CPIN: READY", "OK"});
    modem.Answer("AT+COPS?", {"+COPS: 0,0,\"Bench Net\",7", "OK"});
    modem.RegisterAfter(polls, stat);
    const Clock::time_point start = Clock::now();
    const TPlayed played = Play("registration.tts", host, {}, [&] { modem.Step(); });
    EXPECT_EQ(played.outcome.exitCode, 0) << played.outcome.err;
    const std::vector<std::string> polled(static_cast<std::size_t>(polls + 1), "AT+CREG?");
    std::vector<std::string> expected = {"ATE1V1", "AT+CPIN?"};
    expected.insert(expected.end(), polled.begin(), polled.end());
    expected.push_back("AT+COPS?");
    EXPECT_EQ(modem.Commands(), expected);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(polls)) << "the tries are 1 s apart";
    EXPECT_TRUE(Holds(played.transcript, std::string("# say registered (stat ") + stat + ")"))
        << played.transcript;
    EXPECT_TRUE(Holds(played.transcript, "# say operator Bench Net")) << played.transcript;
  }
}

// A session the bridge ends between two polls is the host's end: exit 3, the step named.
TEST_F(ExamplesTest, RegistrationEndedByTheHostIsClosed) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TAtModem modem(host);
  modem.Answer("AT+CPIN?", {"+CPIN: READY", "OK"});
  modem.RegisterAfter(100, '1');
  modem.HangUpAfter(4);
  const TPlayed played = Play("registration.tts", host, {}, [&] { modem.Step(); });
  EXPECT_EQ(played.outcome.exitCode, 3) << played.outcome.err;
  EXPECT_TRUE(Holds(played.outcome.err,
                    LineOf("registration.tts", "AT+CREG?") + "AT+CREG?: the host closed"))
      << played.outcome.err;
  EXPECT_TRUE(Holds(played.junit, "type=\"closed\"")) << played.junit;
}

// ---- sms.tts ----

// The text goes after the prompt, ended by Ctrl-Z and no carriage return; the message stored
// under the index +CMTI named is read back and removed.
TEST_F(ExamplesTest, SmsRoundTrip) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TAtModem modem(host);
  const TPlayed played = Play("sms.tts", host, {"PHONE=" + kPhone}, [&] { modem.Step(); });
  EXPECT_EQ(played.outcome.exitCode, 0) << played.outcome.err;
  EXPECT_TRUE(Holds(host.Received(),
                    "AT+CMGS=\"" + kPhone + "\"\r" + kSmsText + kCtrlZ + "AT+CMGR=3\rAT+CMGD=3\r"))
      << host.Received();
  EXPECT_TRUE(Holds(played.transcript, "# say sent as message 17")) << played.transcript;
}

// A message that comes back with another text fails the read-back, saying what came.
TEST_F(ExamplesTest, SmsReadBackWithAnotherTextFails) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TAtModem modem(host);
  modem.DeliverInstead("Test message from the modem");
  const TPlayed played = Play("sms.tts", host, {"PHONE=" + kPhone}, [&] { modem.Step(); });
  EXPECT_EQ(played.outcome.exitCode, 4) << played.outcome.err;
  EXPECT_TRUE(Holds(played.outcome.err, LineOf("sms.tts", "AT+CMGR=${index}") +
                                            "AT+CMGR=3: no line contained '" + kSmsText + "'"))
      << played.outcome.err;
  EXPECT_TRUE(Holds(played.outcome.err, "the modem said: ")) << played.outcome.err;
  EXPECT_EQ(modem.Commands().back(), "AT+CMGR=3") << "the message is kept when it was wrong";
}

// ---- dial.tts ----

struct TDialRow {
  const char* name;
  std::string result;  // what ATD gets
  int exitCode;
};

void PrintTo(const TDialRow& Row, std::ostream* Out) {
  *Out << Row.name;
}

class DialTest : public ExamplesTest, public ::testing::WithParamInterface<TDialRow> {};

// CONNECT: back to command mode by +++ after the guard time, then ATH. Any of the results that
// say the call failed fails the ATD step at once, and the rest is skipped.
TEST_P(DialTest, ConnectsOrFailsOnTheResult) {
  const TDialRow& row = GetParam();
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TAtModem modem(host);
  modem.SetDialResult(row.result);
  const TPlayed played = Play("dial.tts", host, {"NUMBER=5551234"}, [&] { modem.Step(); });
  EXPECT_EQ(played.outcome.exitCode, row.exitCode) << played.outcome.err;
  if (row.exitCode == 0) {
    EXPECT_TRUE(modem.Escaped()) << host.Received();
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATZ", "ATE1V1X4", "ATD5551234", "ATH"}));
    return;
  }
  EXPECT_TRUE(Holds(played.outcome.err, "FAIL: " + LineOf("dial.tts", "ATD${NUMBER}") +
                                            "ATD5551234: %fail '" + row.result +
                                            "' matched: " + row.result))
      << played.outcome.err;
  EXPECT_EQ(modem.Commands().back(), "ATD5551234");
  EXPECT_FALSE(Holds(host.Received(), "+++"));
  EXPECT_TRUE(Holds(played.junit, "<testcase name=\"" + LineOf("dial.tts", "ATH") + "ATH\""))
      << played.junit;
  EXPECT_TRUE(Holds(played.junit, "skipped=\"2\"")) << played.junit;
}

INSTANTIATE_TEST_SUITE_P(Results, DialTest,
                         ::testing::Values(TDialRow{"Connect", "CONNECT 9600", 0},
                                           TDialRow{"NoCarrier", "NO CARRIER", 4},
                                           TDialRow{"Busy", "BUSY", 4},
                                           TDialRow{"NoDialtone", "NO DIALTONE", 4}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- router-login.tts ----

struct TLoginRow {
  const char* name;
  std::string password;  // what --var gives
  int exitCode;
};

void PrintTo(const TLoginRow& Row, std::ostream* Out) {
  *Out << Row.name;
}

class RouterLoginTest : public ExamplesTest, public ::testing::WithParamInterface<TLoginRow> {};

// The password reaches the router, and no output shows it: not the transcript, standard output,
// the summary nor the report. A wrong one fails its step at once.
TEST_P(RouterLoginTest, LogsInWithThePasswordMasked) {
  const TLoginRow& row = GetParam();
  const std::string password = "s3cret-Pa55";
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  TRouter router(host, password);
  const TPlayed played =
      Play("router-login.tts", host, {"PASSWORD=" + row.password}, [&] { router.Step(); });
  EXPECT_EQ(played.outcome.exitCode, row.exitCode) << played.outcome.err;
  EXPECT_TRUE(Holds(host.Received(), "admin\n" + row.password + "\n")) << host.Received();
  for (const std::string* output :
       {&played.outcome.out, &played.outcome.err, &played.transcript, &played.junit}) {
    EXPECT_FALSE(Holds(*output, row.password)) << *output;
  }
  EXPECT_TRUE(Holds(played.transcript, "> ****\n")) << played.transcript;
  const std::string step = LineOf("router-login.tts", "${PASSWORD}") + "****";
  if (row.exitCode == 0) {
    EXPECT_TRUE(Holds(played.outcome.out, "Linux router 5.15.137")) << played.outcome.out;
    EXPECT_TRUE(Holds(played.transcript, "# passed " + step)) << played.transcript;
    return;
  }
  EXPECT_TRUE(Holds(played.outcome.err,
                    "FAIL: " + step + ": %fail 'Login incorrect' matched: Login incorrect"))
      << played.outcome.err;
  EXPECT_FALSE(Holds(host.Received(), "uname"));
}

INSTANTIATE_TEST_SUITE_P(Passwords, RouterLoginTest,
                         ::testing::Values(TLoginRow{"Right", "s3cret-Pa55", 0},
                                           TLoginRow{"Wrong", "s3cret-Pa56", 4}),
                         [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
