// The status line's words: what a run is doing, how it ended, its verdict, the recent runs and
// the name Save Log As suggests. Pure functions: each wording is a row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunStatus.h"
#include "StepRows.h"
#include "TestScript.h"

namespace {

using TOutcome = TScriptRun::TOutcome;
using std::chrono::milliseconds;

TEST(RunStatusTest, ProgressTexts) {
  EXPECT_EQ(SessionTarget("10.0.0.7", "23"), "10.0.0.7:23");
  EXPECT_EQ(SessionTarget("fe80::1", "23"), "[fe80::1]:23");
  EXPECT_EQ(ConnectingText("10.0.0.7:23"), "Connecting to 10.0.0.7:23\u2026");
  EXPECT_EQ(SendingText(3, 12), "Connected; sending line 3 of 12");
  EXPECT_EQ(SendingText(3, -1), "Connected; sending line 3");
  EXPECT_EQ(WaitingText("OK", 4, 1), "Waiting for OK (line 4)");
  EXPECT_EQ(WaitingText("/\\+CREG: 0,[15]/", 9, 3),
            "Waiting for /\\+CREG: 0,[15]/ (line 9, try 3)");
  EXPECT_EQ(StepText(3, 12, 4), "Connected; step 3 of 12 (line 4)");
}

struct TEndCase {
  const char* name;
  TRunEnd end;
  std::string text;
  bool failure;
};

TRunEnd End(TOutcome Outcome) {
  TRunEnd end;
  end.outcome = Outcome;
  end.target = "10.0.0.7:23";
  end.host = "10.0.0.7";
  end.commandFile = "at.txt";
  return end;
}

template <typename F>
TRunEnd With(TOutcome Outcome, F Change) {
  TRunEnd end = End(Outcome);
  Change(end);
  return end;
}

class EndTextTest : public ::testing::TestWithParam<TEndCase> {};

TEST_P(EndTextTest, SaysHowTheRunEnded) {
  EXPECT_EQ(EndText(GetParam().end), GetParam().text);
  EXPECT_EQ(EndedInFailure(GetParam().end), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndTextTest,
    ::testing::Values(
        TEndCase{"Finished",
                 With(TOutcome::kPlayed,
                      [](TRunEnd& E) {
                        E.sent = 12;
                        E.elapsed = milliseconds(6840);
                      }),
                 "Finished: 12 lines in 6.8 s", false},
        TEndCase{"FinishedOneLine", With(TOutcome::kPlayed, [](TRunEnd& E) { E.sent = 1; }),
                 "Finished: 1 line in 0.0 s", false},
        TEndCase{"ScriptFinished",
                 With(TOutcome::kPlayed,
                      [](TRunEnd& E) {
                        E.script = true;
                        E.steps = 5;
                        E.sent = 4;
                        E.elapsed = milliseconds(3210);
                      }),
                 "Finished: 5 steps in 3.2 s", false},
        TEndCase{"ModemClosedAfterTheLastLine",
                 With(TOutcome::kPlayed,
                      [](TRunEnd& E) {
                        E.sent = 3;
                        E.hostClosed = true;
                        E.elapsed = milliseconds(1800);
                      }),
                 "Finished: 3 lines in 1.8 s; the modem closed the session after line 3", false},
        TEndCase{"Refused", With(TOutcome::kNoSession, [](TRunEnd& E) { E.connectError = 10061; }),
                 "No session: 10.0.0.7:23 refused the connection", true},
        TEndCase{"Silent", End(TOutcome::kNoSession),
                 "No session: 10.0.0.7:23 did not answer within 300 ms", true},
        TEndCase{"SilentWithConnectTimeout",
                 With(TOutcome::kNoSession, [](TRunEnd& E) { E.connectWait = milliseconds(2000); }),
                 "No session: 10.0.0.7:23 did not answer within 2000 ms", true},
        TEndCase{"Unreachable",
                 With(TOutcome::kNoSession,
                      [](TRunEnd& E) {
                        E.connectError = 10051;
                        E.connectErrorText = "Connection failed: Network is unreachable";
                      }),
                 "No session: 10.0.0.7:23 could not be reached (Connection failed: Network is "
                 "unreachable)",
                 true},
        TEndCase{"ClosedAtOnce",
                 With(TOutcome::kNoSession, [](TRunEnd& E) { E.hostClosed = true; }),
                 "No session: 10.0.0.7:23 closed the session before line 1 was sent", true},
        TEndCase{"NoModemIp", With(TOutcome::kNoSession, [](TRunEnd& E) { E.target.clear(); }),
                 "No session: Modem IP is empty", true},
        TEndCase{"NoSessionAndNoFile",
                 With(TOutcome::kNoSession,
                      [](TRunEnd& E) {
                        E.connectError = 10061;
                        E.commandFile.clear();
                      }),
                 "No session: 10.0.0.7:23 refused the connection; no command file chosen either",
                 true},
        TEndCase{"NoFileChosen", With(TOutcome::kNoFile, [](TRunEnd& E) { E.commandFile.clear(); }),
                 "No command file chosen", true},
        TEndCase{"FileUnreadable", End(TOutcome::kNoFile), "Cannot read the command file 'at.txt'",
                 true},
        TEndCase{"SessionGoneBeforeASend",
                 With(TOutcome::kError,
                      [](TRunEnd& E) {
                        E.sendRaised = true;
                        E.sent = 3;
                      }),
                 "The modem is not connected: the session ended before line 4 was sent", true},
        TEndCase{"NameNotFound",
                 With(TOutcome::kError,
                      [](TRunEnd& E) {
                        E.connectRaised = true;
                        E.host = "modem.invalid";
                        E.connectErrorText = "connect: ... 'modem.invalid', Error #11001.";
                      }),
                 "No session: no address found for 'modem.invalid'", true},
        TEndCase{"StepFailed",
                 With(TOutcome::kStepFailed,
                      [](TRunEnd& E) { E.stepFailure = "line 4: AT+CSQ: no 'OK' within 2 s"; }),
                 "line 4: AT+CSQ: no 'OK' within 2 s", true}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST(RunStatusTest, VerdictNamesTheFirstFailureTheRunsOwnFirst) {
  TRunEnd played = End(TOutcome::kPlayed);
  EXPECT_EQ(VerdictOf(false, played, {"expected 'OK'"}).kind, TVerdict::TKind::kNone);
  EXPECT_EQ(VerdictOf(true, played, {}).kind, TVerdict::TKind::kPass);
  const TVerdict checks = VerdictOf(true, played, {"'ERROR' matched 'ERROR'", "expected 'OK'"});
  EXPECT_EQ(checks.kind, TVerdict::TKind::kFail);
  EXPECT_EQ(checks.firstFailure, "'ERROR' matched 'ERROR'");

  TRunEnd refused = End(TOutcome::kNoSession);
  refused.connectError = 10061;
  const TVerdict noSession = VerdictOf(true, refused, {"expected 'OK'"});
  EXPECT_EQ(noSession.kind, TVerdict::TKind::kFail);
  EXPECT_EQ(noSession.firstFailure, "No session: 10.0.0.7:23 refused the connection");

  EXPECT_EQ(VerdictWord(checks, played), "FAIL");
  EXPECT_EQ(VerdictWord({}, played), "finished");
  EXPECT_EQ(VerdictWord({}, refused), "no session");
}

TEST(RunStatusTest, RecentRunAndSuggestedLogName) {
  EXPECT_EQ(RecentRunText("2027-01-04T14:03:27.512", "10.0.0.7:23", "PASS", milliseconds(6840)),
            "14:03:27  10.0.0.7:23  PASS  6.8 s");
  EXPECT_EQ(SuggestedLogName("10.0.0.7", "2027-01-04T14:03:27.512"),
            "10.0.0.7-2027-01-04-140327.log");
  EXPECT_EQ(SuggestedLogName("fe80::1%eth0", "2027-01-04T14:03:27.512"),
            "fe80__1_eth0-2027-01-04-140327.log");
  EXPECT_EQ(SuggestedLogName("../etc/x", "2027-01-04T14:03:27.512"),
            ".._etc_x-2027-01-04-140327.log");
  EXPECT_EQ(SuggestedLogName("", "2027-01-04T14:03:27.512"), "log-2027-01-04-140327.log");
}

TEST(StepRowsTest, OneRowForEachStepWithWhatItSendsAndExpects) {
  const TTestScript script = TTestScript::Parse(
      "%secret PIN\n"
      "AT+CPIN=${PIN}\n"
      "< OK\n"
      "%sleep 1s\n"
      "%retry 5 every 1s\n"
      "AT+CREG?\n"
      "<! ERROR\n"
      "< /\\+CREG: 0,[15]/\n"
      "%say done\n"
      "< login: \n",
      "t.tts");
  ASSERT_TRUE(script.Ok()) << script.ProblemsText(script.Problems());
  const std::vector<TStepRow> rows = StepRowsOf(script);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line, 2);
  EXPECT_EQ(rows[0].sends, "AT+CPIN=${PIN}");
  EXPECT_EQ(rows[0].expects, "'OK'");
  EXPECT_EQ(rows[0].waitingFor, "OK");
  EXPECT_EQ(rows[1].line, 6);
  EXPECT_EQ(rows[1].expects, "not 'ERROR', /\\+CREG: 0,[15]/ (5 tries)");
  EXPECT_EQ(rows[1].waitingFor, "/\\+CREG: 0,[15]/");
  EXPECT_EQ(rows[2].sends, "(wait)");
  EXPECT_EQ(rows[2].waitingFor, "login: ");
}

}  // namespace
