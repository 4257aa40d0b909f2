// A test script's steps played over a session of the test's own, on a clock of the test's own: the
// rules of what a reply may match (echo, stale text, unfinished lines, quiet time), timeouts,
// failures and retries, checked to the millisecond with no real waiting.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Exception.h"
#include "ReplyLines.h"
#include "ScriptRun.h"
#include "StepPlayer.h"
#include "TestScript.h"
#include "support/TestFiles.h"

namespace {

// The session and the clock: what the player sends and tells is logged as "send TEXT@MS",
// "pass line N@MS", "fail TYPE@MS: MESSAGE", "retry@MS", "skip line N: TEXT", "say TEXT",
// "capture NAME=VALUE".
class TSession : public TScriptRun::TTarget, public TStepTarget {
 public:
  std::uint32_t now = 0;
  bool hostEnded = false;
  bool promptSeen = false;
  std::map<std::string, std::string> outside;
  std::vector<std::string> log;
  std::vector<std::string> sent;
  TStepPlayer* watching = nullptr;
  std::string path;  // the command file a run plays

  // The host sends Bytes now.
  void Host(const std::string& Bytes) {
    lines_.Add(Bytes.data(), static_cast<std::int32_t>(Bytes.size()), block_);
    if (watching) {
      watching->Replies(block_);
    }
  }

  // TScriptRun::TTarget
  void Connect() override {}
  bool IsConnected() const override { return true; }
  std::string CommandFilePath() const override { return path; }
  TStepTarget* StepTarget() override { return this; }
  void Send(const std::string& Piece) override {
    if (hostEnded) {
      throw Exception("Socket is not connected");
    }
    sent.push_back(Piece);
    log.push_back("send " + Piece + "@" + std::to_string(now));
    promptSeen = false;
  }
  bool StopRequested() const override { return false; }
  bool PromptSeen() const override { return promptSeen; }
  void PromptMissed(const std::string&) override { log.push_back("no prompt"); }
  std::uint32_t Now() const override { return now; }

  // TStepTarget
  TStepPlayer* WatchReplies(TStepPlayer* Player) override {
    TStepPlayer* previous = watching;
    watching = Player;
    return previous;
  }
  const std::string& UnfinishedReply() const override { return lines_.Pending(); }
  bool HostEnded() const override { return hostEnded; }
  const std::map<std::string, std::string>& OutsideVariables() const override { return outside; }
  TSecretMask& Secrets() override { return secrets_; }
  void StepStarted(const TStepReport&) override {}
  void StepMatched(const TStepReport&, const std::string&, const std::string&,
                   std::uint32_t) override {}
  void VariableCaptured(const std::string& Name, const std::string& Value) override {
    log.push_back("capture " + Name + "=" + Value);
  }
  void StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                 std::uint32_t, bool Retrying) override {
    if (Failure == TStepFailure::kNone) {
      log.push_back("pass line " + std::to_string(Step.line) + "@" + std::to_string(now));
    } else if (Retrying) {
      log.push_back("retry@" + std::to_string(now));
    } else {
      log.push_back(std::string("fail ") + StepFailureName(Failure) + "@" + std::to_string(now) +
                    ": " + Message);
    }
  }
  void StepSkipped(const TStepReport& Step) override { log.push_back("skip " + Step.name); }
  void Said(const std::string& Text) override { log.push_back("say " + Text); }

 private:
  TReplyLines lines_;
  TReplyBlock block_;
  TSecretMask secrets_;
};

class StepPlayerTest : public ::testing::Test {
 protected:
  // Reads Text as a script (it must have no fault) and begins its play at 0 ms.
  TStepPlayer& Play(const std::string& Text, bool BeginNow = true) {
    script_ = std::make_unique<TTestScript>(TTestScript::Parse(Text, "t.tts"));
    for (const auto& problem : script_->Problems()) {
      ADD_FAILURE() << script_->ProblemText(problem);
    }
    player_ = std::make_unique<TStepPlayer>(*script_, session, session, pacing);
    player_->Attach();
    if (BeginNow) {
      Begin();
    }
    return *player_;
  }
  void Begin() {
    player_->Begin();
    player_->Advance();
  }

  // The host sends Bytes at At ms; the player is advanced at every millisecond on the way, as its
  // timer and events would.
  void HostAt(std::uint32_t At, const std::string& Bytes) {
    RunUntil(At);
    session.Host(Bytes);
    player_->Advance();
  }
  void RunUntil(std::uint32_t At) {
    while (session.now < At && !player_->Ended()) {
      ++session.now;
      player_->Advance();
    }
    session.now = At;
  }
  // The first logged entry that starts with Prefix, or "" when none does.
  std::string Logged(const std::string& Prefix) const {
    for (const std::string& entry : session.log) {
      if (entry.rfind(Prefix, 0) == 0) {
        return entry;
      }
    }
    return {};
  }

  TSession session;
  TScriptRun::TPacing pacing;
  std::unique_ptr<TTestScript> script_;
  std::unique_ptr<TStepPlayer> player_;
};

TEST_F(StepPlayerTest, NextLineGoesAsSoonAsTheAnswerCame) {
  TStepPlayer& player = Play("ATZ\n< OK\nATI\n< OK\n");
  RunUntil(40);
  session.Host("ATZ\r\nOK\r\n");
  EXPECT_TRUE(player.AdvanceWanted()) << "the owner must advance the run at once";
  player.Advance();
  HostAt(75, "ATI\r\nModem 1.0\r\nOK\r\n");
  EXPECT_TRUE(player.Ended());
  EXPECT_EQ(player.Outcome(), TStepPlayer::TOutcome::kPlayed);
  EXPECT_EQ(session.log, (std::vector<std::string>{"send ATZ\n@0", "pass line 1@40",
                                                   "send ATI\n@40", "pass line 3@75"}));
}

TEST_F(StepPlayerTest, TheEchoIsNeverTheAnswer) {
  // The echo holds the expected text; only a line after it may answer.
  TStepPlayer& player = Play("AT+TEST=OK\n< OK\n");
  HostAt(10, "AT+TEST=OK\r\n");
  EXPECT_FALSE(player.Ended());
  HostAt(20, "OK\r\n");
  EXPECT_EQ(Logged("pass"), "pass line 1@20");
}

// The prompt was still arriving when the next line went: its rest comes before the echo, on the
// echo's line. Neither the echo (which holds the expected text) nor that rest is the answer,
// whether the echo comes in pieces, whole without its line end, or with it.
class EchoAfterPromptTest : public StepPlayerTest,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(EchoAfterPromptTest, TheRestOfThePromptAndTheEchoAreNoAnswer) {
  TStepPlayer& player = Play("ATI\n< ttu-42\necho 'got 42'\n< got 42\n");
  HostAt(10, "ATI\r\nttu-42\r\nttu");
  player.Advance();
  ASSERT_EQ(Logged("pass line 1"), "pass line 1@10");
  std::uint32_t at = 20;
  for (const std::string& piece : GetParam()) {
    HostAt(at, piece);
    RunUntil(at += 150);  // past the quiet an unfinished line is tried after
    EXPECT_FALSE(player.Ended()) << "taken for the answer: " << piece;
  }
  HostAt(at + 10, "got 42\r\n");
  EXPECT_EQ(Logged("pass line 3"), "pass line 3@" + std::to_string(at + 10));
}

INSTANTIATE_TEST_SUITE_P(Pieces, EchoAfterPromptTest,
                         ::testing::Values(std::vector<std::string>{"> echo 'got 4", "2'\r\n"},
                                           std::vector<std::string>{"> echo 'got 42'", "\r\n"},
                                           std::vector<std::string>{"> echo 'got 42'\r\n"}));

TEST_F(StepPlayerTest, TextFromBeforeTheSendBelongsToTheStepBefore) {
  // The host says OK for the first line twice; the second OK comes before the second send... and
  // the prompt that was unfinished at the send, completed by the echo, is no answer either.
  TStepPlayer& player = Play("AT\n< OK\nATI\n< OK\n", false);
  Begin();
  session.Host("OK\r\nOK\r\nOK?");
  player.Advance();
  EXPECT_EQ(session.sent.size(), 2u);
  HostAt(30, "\r\n");
  EXPECT_FALSE(player.Ended()) << "the unfinished 'OK?' came before ATI was sent";
  HostAt(50, "OK\r\n");
  EXPECT_EQ(Logged("pass line 3"), "pass line 3@50");
}

TEST_F(StepPlayerTest, PromptWithoutLineEndAndEchoAfterIt) {
  Play("< login: \nadmin\n< Password: \nsecret\n< $ \n");
  HostAt(5, "Welcome\r\nlogin: ");
  EXPECT_EQ(Logged("pass line 1"), "pass line 1@5");
  // "login: admin" completes as one line: its fresh part is the echo.
  HostAt(20, "admin\r\nPassword: ");
  EXPECT_EQ(Logged("pass line 2"), "pass line 2@20");
  HostAt(40, "\r\n$ ");
  EXPECT_EQ(Logged("pass line 4"), "pass line 4@40");
}

TEST_F(StepPlayerTest, FirstStepThatWaitsSeesTheBanner) {
  TStepPlayer& player = Play("< READY\nATZ\n< OK\n", false);
  session.Host("boot\r\nREADY\r\n");  // while the session was set up
  Begin();
  EXPECT_EQ(Logged("pass line 1"), "pass line 1@0");
  EXPECT_EQ(session.sent, (std::vector<std::string>{"ATZ\n"}));
  EXPECT_FALSE(player.Ended());
}

TEST_F(StepPlayerTest, RegexOnTheUnfinishedLineWaitsForQuiet) {
  TStepPlayer& player = Play("AT+CMGS=1\n< /> $/\nhello\\x1A\\c\n< OK\n");
  RunUntil(10);
  session.Host("AT+CMGS=1\r\n> ");
  // The owner's timer must be set for the end of the quiet, not for the 5 s timeout.
  EXPECT_TRUE(player.AdvanceWanted());
  player.Advance();
  EXPECT_EQ(player.RemainingWait(), 100u);
  EXPECT_EQ(session.sent.size(), 1u);
  RunUntil(109);
  EXPECT_EQ(session.sent.size(), 1u) << "the host has been quiet only 99 ms";
  RunUntil(110);
  ASSERT_EQ(session.sent.size(), 2u);
  EXPECT_EQ(session.sent[1], "hello\x1A");
}

TEST_F(StepPlayerTest, MatchesMoveOnAlongOneLine) {
  TStepPlayer& player = Play("ATD1\n< CONNECT\n< 9600\n");
  HostAt(30, "CONNECT 9600\r\n");
  EXPECT_TRUE(player.Ended());
  EXPECT_EQ(player.Outcome(), TStepPlayer::TOutcome::kPlayed);
}

TEST_F(StepPlayerTest, TimeoutSaysWhatTheModemSaid) {
  struct TCase {
    const char* host;  // sent 10 ms after the line
    const char* said;
  } cases[] = {
      {"", "the modem sent nothing"},
      {"AT+CSQ\r\n", "the modem only echoed the line"},
      {"AT+CSQ\r\n+CSQ: 7,99\r\n\r\nOK\r\n", "the modem said: +CSQ: 7,99 | OK"},
      {"AT+CSQ\r\n\r\n", "the modem only echoed the line"},
      {"ERR", "the modem said: ERR"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host);
    session = TSession();
    TStepPlayer& player = Play("AT+CSQ\n<3s /^\\+CSQ: (1\\d|2\\d|3[01]),/\n");
    HostAt(10, c.host);
    RunUntil(2999);
    EXPECT_FALSE(player.Ended());
    RunUntil(3000);
    EXPECT_EQ(player.Failure(), TStepFailure::kTimeout);
    EXPECT_EQ(player.FailureMessage(),
              std::string("line 1: AT+CSQ: no line matched /^\\+CSQ: (1\\d|2\\d|3[01]),/ within "
                          "3 s; ") +
                  c.said + " (3.00 s)");
  }
}

TEST_F(StepPlayerTest, EachExpectationHasItsOwnTimeFromTheMatchBefore) {
  TStepPlayer& player = Play("%timeout 1s\nATD5\n< OK\n<60s CONNECT\n");
  HostAt(900, "OK\r\n");
  RunUntil(1900);
  EXPECT_FALSE(player.Ended()) << "CONNECT has 60 s from the OK";
  RunUntil(60900);
  EXPECT_EQ(player.Failure(), TStepFailure::kTimeout);
  EXPECT_NE(player.FailureMessage().find("no line contained 'CONNECT' (line 4) within 1 min"),
            std::string::npos)
      << player.FailureMessage();
}

TEST_F(StepPlayerTest, FailuresEndThePlayAndSkipTheRest) {
  struct TCase {
    const char* name;
    const char* script;
    const char* host;
    bool hostEnds;
    TStepFailure failure;
    const char* message;
  } cases[] = {
      {"FailPattern", "%fail NO CARRIER\nATD1\n<60s CONNECT\nATH\n", "NO CARRIER\r\n", false,
       TStepFailure::kFail, "line 2: ATD1: %fail 'NO CARRIER' matched: NO CARRIER (0.02 s)"},
      {"FailSeesTheEchoToo", "%fail /^AT/\nATD1\n< OK\nATH\n", "ATD1\r\n", false,
       TStepFailure::kFail, "line 2: ATD1: %fail /^AT/ matched: ATD1 (0.02 s)"},
      {"Forbidden", "AT+COPS?\n< OK\n<! ERROR\nATH\n", "+CME ERROR: 30\r\n", false,
       TStepFailure::kFail,
       "line 1: AT+COPS?: 'ERROR' must not appear, but the modem said: +CME ERROR: 30 (0.02 s)"},
      {"HostEnds", "ATD1\n< CONNECT\nATH\n", "", true, TStepFailure::kClosed,
       "line 1: ATD1: the host closed the session while waiting for 'CONNECT' (0.02 s)"},
      {"EngineGivesUp", "AT\n< /(\\w+\\s?)+ERROR/\nATH\n",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa. FATAL ERROR\r\n", false, TStepFailure::kFail,
       "could not be evaluated"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    session = TSession();
    TStepPlayer& player = Play(c.script);
    RunUntil(20);
    session.hostEnded = c.hostEnds;
    HostAt(20, c.host);
    ASSERT_TRUE(player.Ended());
    EXPECT_EQ(player.Outcome(), TStepPlayer::TOutcome::kFailed);
    EXPECT_EQ(player.Failure(), c.failure);
    EXPECT_NE(player.FailureMessage().find(c.message), std::string::npos)
        << player.FailureMessage();
    EXPECT_EQ(session.log.back().rfind("skip line", 0), 0u) << session.log.back();
    EXPECT_FALSE(player.AdvanceWanted()) << "its end was acted on by the Advance after the block";
    EXPECT_EQ(session.sent.size(), 1u);
  }
}

TEST_F(StepPlayerTest, RetryPollsUntilThePassOrTheLastTry) {
  TStepPlayer& player = Play("%retry 3 every 1s\nAT+CREG?\n<200ms /CREG: 0,[15]/\nATI\n");
  HostAt(10, "+CREG: 0,2\r\n");
  RunUntil(200);
  EXPECT_EQ(Logged("retry"), "retry@200");
  RunUntil(1199);
  EXPECT_EQ(session.sent.size(), 1u);
  RunUntil(1200);
  ASSERT_EQ(session.sent.size(), 2u);
  HostAt(1250, "+CREG: 0,1\r\n");
  EXPECT_EQ(Logged("pass line 2"), "pass line 2@1250");
  EXPECT_EQ(session.sent.back(), "ATI\n");
  EXPECT_FALSE(player.Ended());

  // Every try failing fails the step, and says so.
  session = TSession();
  TStepPlayer& polling = Play("%retry 2 every 100ms\nAT+CREG?\n<50ms 0,1\n");
  RunUntil(300);
  EXPECT_TRUE(polling.Ended());
  EXPECT_EQ(session.sent.size(), 2u);
  EXPECT_NE(polling.FailureMessage().find("try 2 of 2"), std::string::npos)
      << polling.FailureMessage();
}

TEST_F(StepPlayerTest, CapturesGoIntoLaterLines) {
  Play("AT+CGSN\n< /(?<imei>\\d{15})/\nAT+X=${imei}\n< OK\n");
  HostAt(10, "AT+CGSN\r\n356938035643809\r\nOK\r\n");
  EXPECT_EQ(Logged("capture"), "capture imei=356938035643809");
  ASSERT_EQ(session.sent.size(), 2u);
  EXPECT_EQ(session.sent[1], "AT+X=356938035643809\n");
}

TEST_F(StepPlayerTest, SkippedStepShowsAVariableNotSetYetAsWritten) {
  Play("ATZ\n<100ms /(?<n>\\d+)/\nAT+X=${n}\n");
  RunUntil(100);
  EXPECT_EQ(Logged("skip"), "skip line 3: AT+X=${n}");
}

TEST_F(StepPlayerTest, VariablesFromOutsideBeatSetAndSecretsAreMasked) {
  session.outside = {{"PIN", "1234"}};
  TStepPlayer& player =
      Play("%secret PIN\n%set PIN=0000\n%set APN=internet\nAT+CPIN=${PIN};${APN}\n<100ms OK\n");
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0], "AT+CPIN=1234;internet\n");
  HostAt(10, "AT+CPIN=1234;internet\r\nERROR 1234\r\n");
  RunUntil(100);
  EXPECT_EQ(player.FailureMessage(),
            "line 4: AT+CPIN=****;internet: no line contained 'OK' within 100 ms; the modem "
            "said: ERROR **** (0.10 s)");
}

TEST_F(StepPlayerTest, StepsWithoutExpectationKeepTheirPace) {
  Play("AT\nATI\n%pace 200ms\nAT&V\n%sleep 1s\n%say done\nATH\n");
  RunUntil(499);
  EXPECT_EQ(session.sent.size(), 1u);
  RunUntil(500);
  EXPECT_EQ(session.sent.size(), 2u);
  RunUntil(1000);
  EXPECT_EQ(session.sent.size(), 3u);  // AT&V: the 500 ms pace of ATI
  RunUntil(1200 + 999);
  EXPECT_EQ(session.sent.size(), 3u);  // %pace 200ms, then %sleep 1s
  RunUntil(2200);
  EXPECT_EQ(session.sent.back(), "ATH\n");
  EXPECT_EQ(Logged("say"), "say done");
}

TEST_F(StepPlayerTest, PromptPacesStepsWithoutExpectation) {
  pacing.byPrompt = true;
  pacing.promptTimeout = std::chrono::milliseconds(300);
  TStepPlayer& player = Play("AT\nATI\n");
  RunUntil(50);
  session.promptSeen = true;
  player.Advance();
  EXPECT_EQ(session.sent.size(), 2u);
  RunUntil(350);
  EXPECT_EQ(player.PromptTimeouts(), 1);
  EXPECT_TRUE(player.Ended());
}

TEST_F(StepPlayerTest, AHostGoneBeforeTheFirstSendFailsIt) {
  TStepPlayer& player = Play("AT\n< OK\nATI\n", false);
  session.hostEnded = true;
  Begin();
  EXPECT_TRUE(player.Ended());
  EXPECT_EQ(player.Failure(), TStepFailure::kClosed);
  EXPECT_TRUE(session.sent.empty());
}

// The run reads a .tts command file as a test script when its connect wait ends, and plays its
// steps; one with faults ends the run in error before anything is sent.
TEST(ScriptRunWithScriptTest, PlaysTheStepsOfATestScriptFile) {
  QTemporaryDir folder;
  struct TCase {
    const char* name;
    const char* script;
    const char* host;
    TScriptRun::TOutcome outcome;
    std::vector<std::string> sent;
  } cases[] = {
      {"Passes", "ATZ\n< OK\n", "OK\r\n", TScriptRun::TOutcome::kPlayed, {"ATZ\n"}},
      {"StepFails",
       "ATZ\n<100ms OK\nATI\n",
       "ERROR\r\n",
       TScriptRun::TOutcome::kStepFailed,
       {"ATZ\n"}},
      {"Faults", "ATZ\n%bogus\n", "", TScriptRun::TOutcome::kError, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSession session;
    session.path = WriteTestFile(folder, std::string(c.name) + ".tts", c.script);
    TScriptRun run(session, {});
    run.Start();
    for (; session.now < TScriptRun::kConnectWait.count() - 1; ++session.now) {
      run.Advance();
    }
    EXPECT_TRUE(session.sent.empty());
    ++session.now;
    run.Advance();
    session.Host(c.host);
    for (; !run.Advance() && session.now < 1000; ++session.now) {
    }
    EXPECT_EQ(run.Outcome(), c.outcome);
    EXPECT_EQ(session.sent, c.sent);
    if (c.outcome == TScriptRun::TOutcome::kError) {
      EXPECT_EQ(run.ErrorMessage(), session.path + ":2: unknown setting '%bogus'");
    }
  }
}

}  // namespace
