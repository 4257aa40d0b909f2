// The verdict as a table: how a host's run ended, what its checks and records found, and the exit
// code of one host and of many. No process, no socket: each row is one rule.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "Options.h"
#include "Verdict.h"

namespace {

using TOutcome = TScriptRun::TOutcome;

// One row of the ending tables: the events given to EndingOf and the code, reason and message
// expected back. In a row's braces the expected TEnding is written in that order, so {0, "", ""}
// is a run with nothing to report.
struct TEndingCase {
  // GoogleTest makes this part of the test's name, so it must be unique within its table and hold
  // just letters, digits and underscores.
  const char* name;
  THostEvents events;
  TEnding expected;
};

// Three tables below feed this suite; their prefixes (Cases, ConnectReset, StepFailed) must
// differ, or the generated test names would clash.
class HostEndingTest : public ::testing::TestWithParam<TEndingCase> {};

// The stepFailed mark is not compared here, so a row that gets it wrong still passes;
// StepEndingTest checks the mark.
TEST_P(HostEndingTest, FollowsFromWhatHappened) {
  const TEnding ending = EndingOf(GetParam().events);
  EXPECT_EQ(ending.code, GetParam().expected.code);
  EXPECT_EQ(ending.reason, GetParam().expected.reason);
  EXPECT_EQ(ending.message, GetParam().expected.message);
}

// Fills in every text, whether or not the outcome has a use for it. A row therefore also proves
// which text EndingOf picks: with the same events, kNoSession must give connectFailure, kError the
// error, and kStopped hostEnding. Signal 0 means that no signal came.
THostEvents Events(TOutcome Outcome, int Signal = 0) {
  THostEvents events;
  events.outcome = Outcome;
  events.signal = Signal;
  events.commandFile = "at.txt";
  events.sessionStarted = true;
  events.error = "Not connected";
  events.connectFailure = "127.0.0.1:23 refused the connection";
  events.hostEnding = "the host closed the session after 2 lines";
  return events;
}

// Takes its events by value, so it can wrap an Events(...) call inside a row. For kError this flag
// decides the code: kNoSession when the session had not started, kHostClosed when it had, with the
// same text "Not connected" both times.
THostEvents Unstarted(THostEvents Events) {
  Events.sessionStarted = false;
  return Events;
}

// Without a socket's reason EndingOf has to word the failure itself, as "not connected 300 ms
// after connecting". Events sets no such time, so that row also rests on a value which the helpers
// here leave alone.
THostEvents NoSocketReason(THostEvents Events) {
  Events.connectFailure.clear();
  return Events;
}

// Fits the SIGINT rows only; those with SIGTERM spell out their own text.
const char kInterrupted[] = "interrupted by SIGINT";

// A signal outranks the outcomes it is paired with here: code and reason become the signal's, and
// the message is empty except after kError, whose error is still told. Reason and message also
// part ways for kNoFile, where only the message names 'at.txt'.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostEndingTest,
    ::testing::Values(TEndingCase{"Played", Events(TOutcome::kPlayed), {0, "", ""}},
                      TEndingCase{"PlayedThenSignal",
                                  Events(TOutcome::kPlayed, SIGINT),
                                  {ExitCodes::kSignalBase + SIGINT, kInterrupted, ""}},
                      TEndingCase{"RefusedSaysTheSocketsReason",
                                  Events(TOutcome::kNoSession),
                                  {ExitCodes::kNoSession, "127.0.0.1:23 refused the connection",
                                   "127.0.0.1:23 refused the connection"}},
                      TEndingCase{"NotConnectedInTime",
                                  NoSocketReason(Events(TOutcome::kNoSession)),
                                  {ExitCodes::kNoSession, "not connected 300 ms after connecting",
                                   "not connected 300 ms after connecting"}},
                      TEndingCase{"NoSessionAtASignalIsInterrupted",
                                  Events(TOutcome::kNoSession, SIGTERM),
                                  {ExitCodes::kSignalBase + SIGTERM, "interrupted by SIGTERM", ""}},
                      TEndingCase{"ErrorBeforeTheConnectIsNoSession",
                                  Unstarted(Events(TOutcome::kError)),
                                  {ExitCodes::kNoSession, "Not connected", "Not connected"}},
                      TEndingCase{"ErrorOfTheSessionIsClosed",
                                  Events(TOutcome::kError),
                                  {ExitCodes::kHostClosed, "Not connected", "Not connected"}},
                      TEndingCase{"ErrorThenSignalIsInterruptedAndStillSaid",
                                  Events(TOutcome::kError, SIGINT),
                                  {ExitCodes::kSignalBase + SIGINT, kInterrupted, "Not connected"}},
                      TEndingCase{"NoFile",
                                  Events(TOutcome::kNoFile),
                                  {ExitCodes::kNoInput, "cannot read the command file",
                                   "cannot read the command file 'at.txt'"}},
                      TEndingCase{
                          "HostEndedTheSession",
                          Events(TOutcome::kStopped),
                          {ExitCodes::kHostClosed, "the host closed the session after 2 lines",
                           "the host closed the session after 2 lines"}},
                      TEndingCase{"StoppedBySignal",
                                  Events(TOutcome::kStopped, SIGINT),
                                  {ExitCodes::kSignalBase + SIGINT, kInterrupted, ""}}),
    [](const auto& Info) { return std::string(Info.param.name); });

// The host reset the session before the connect's outcome was read: the socket gives the reset
// as that outcome, where a moment later it would have been the end of a connected session. Both
// are the host closing the session it had accepted.
THostEvents ResetOnConnect(THostEvents Events) {
  // This text must not turn up in a result: the row without a signal expects the hostEnding text
  // instead, so connectFailure is passed over when the connect was reset.
  Events.connectFailure = "Connection failed: Connection reset by peer";
  Events.connectReset = true;
  return Events;
}

// Both rows start from kNoSession, which gives ExitCodes::kNoSession in the table above. The reset
// turns that into kHostClosed, and a signal still goes before the reset.
INSTANTIATE_TEST_SUITE_P(
    ConnectReset, HostEndingTest,
    ::testing::Values(TEndingCase{"IsClosedLikeAResetAfterTheConnect",
                                  ResetOnConnect(Events(TOutcome::kNoSession)),
                                  {ExitCodes::kHostClosed,
                                   "the host closed the session after 2 lines",
                                   "the host closed the session after 2 lines"}},
                      TEndingCase{"AtASignalIsInterrupted",
                                  ResetOnConnect(Events(TOutcome::kNoSession, SIGINT)),
                                  {ExitCodes::kSignalBase + SIGINT, kInterrupted, ""}}),
    [](const auto& Info) { return std::string(Info.param.name); });

// A test script's step that failed: the summary and the table name it, so standard error says
// nothing more; the host's end during a step is the host's end, as for a plain file.
THostEvents StepFailed(bool Closed, int Signal = 0) {
  // Starts from Events, so hostEnding is filled in as well. The closed row would fail if EndingOf
  // took "the host closed the session after 2 lines" as the reason in place of the step's own
  // text.
  THostEvents events = Events(TOutcome::kStepFailed, Signal);
  events.stepFailure = Closed ? "line 4: ATI: the host closed the session while waiting for 'OK'"
                              : "line 2: AT: no line contained 'OK' within 300 ms; the modem "
                                "sent nothing (0.30 s)";
  // Chooses the code alone: kHostClosed when set, kCheckFailed when not. The reason is stepFailure
  // either way.
  events.stepClosed = Closed;
  return events;
}

INSTANTIATE_TEST_SUITE_P(
    StepFailed, HostEndingTest,
    ::testing::Values(TEndingCase{"IsACheckThatFailed",
                                  StepFailed(false),
                                  {ExitCodes::kCheckFailed,
                                   "line 2: AT: no line contained 'OK' within 300 ms; the modem "
                                   "sent nothing (0.30 s)",
                                   ""}},
                      TEndingCase{"ByTheHostsEndIsClosed",
                                  StepFailed(true),
                                  {ExitCodes::kHostClosed,
                                   "line 4: ATI: the host closed the session while waiting for "
                                   "'OK'",
                                   ""}},
                      TEndingCase{
                          "ThenSignalIsInterrupted",
                          StepFailed(false, SIGTERM),
                          {ExitCodes::kSignalBase + SIGTERM, "interrupted by SIGTERM", ""}}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Follows the mark from EndingOf through Judge. A step that failed sets it even when the host's
// end was the cause; a signal takes it away, as the ending is then the interruption; a plain
// file's kStopped never has it.
TEST(StepEndingTest, IsMarkedForTheTable) {
  EXPECT_TRUE(EndingOf(StepFailed(true)).stepFailed);
  EXPECT_FALSE(EndingOf(StepFailed(false, SIGTERM)).stepFailed);
  EXPECT_FALSE(EndingOf(Events(TOutcome::kStopped)).stepFailed);
  const THostResult result = Judge(EndingOf(StepFailed(true)), {{"expected 'OK'"}, {}});
  EXPECT_TRUE(result.stepFailed);
  EXPECT_EQ(result.code, ExitCodes::kHostClosed);
  // The step's own reason and the failed check "expected 'OK'": Judge adds the findings to the
  // ending's reason and does not replace it.
  EXPECT_EQ(result.failures.size(), 2u);
}

// One row for Judge: an ending and the findings, against the code, the list of failures in order,
// and whether the host counts as judged.
struct TJudgeCase {
  const char* name;
  TEnding ending;
  // Two lists, the failed checks first and the lost records second; {{}, {"x.log is incomplete"}}
  // is a lost record with no failed check.
  THostFindings findings;
  // Written as plain numbers in the rows, so the table also holds the values of the exit codes:
  // renumbering one in ExitCodes makes rows fail here.
  int code;
  std::vector<std::string> failures;
  bool judged;
};

class HostJudgeTest : public ::testing::TestWithParam<TJudgeCase> {};

TEST_P(HostJudgeTest, GivesTheResult) {
  const THostResult result = Judge(GetParam().ending, GetParam().findings);
  EXPECT_EQ(result.code, GetParam().code);
  EXPECT_EQ(result.failures, GetParam().failures);
  EXPECT_EQ(result.judged, GetParam().judged);
}

// A default TEnding is a run played to its end: the row "Pass" relies on its code being 0 and on
// its empty reason adding no failure.
const TEnding kPlayed{};
// Reason and message are the same word, yet the expected failures list it once: Judge takes the
// reason and leaves the message out.
const TEnding kClosed{ExitCodes::kHostClosed, "closed", "closed"};
const TEnding kNoSession{ExitCodes::kNoSession, "refused", "refused"};
// One finding of each kind, so that a row shows their order, or that both were dropped.
const THostFindings kCheckAndRecord{{"expected 'OK'"}, {"the transcript 't' is incomplete"}};

// The code comes from the first that applies: the ending's own, then 4 for a failed check, then 74
// for a lost record. With kCheckAndRecord, kPlayed gives 4 and kClosed stays at 3 with three
// failures listed, while kNoSession gives 2 and lists only "refused".
INSTANTIATE_TEST_SUITE_P(
    Cases, HostJudgeTest,
    ::testing::Values(
        TJudgeCase{"Pass", kPlayed, {}, 0, {}, true},
        TJudgeCase{"CheckFailed", kPlayed, {{"expected 'OK'"}, {}}, 4, {"expected 'OK'"}, true},
        TJudgeCase{"RecordLost",
                   kPlayed,
                   {{}, {"x.log is incomplete"}},
                   74,
                   {"x.log is incomplete"},
                   true},
        // A failed check is more serious than a lost record; each is listed.
        TJudgeCase{"CheckBeforeRecord",
                   kPlayed,
                   kCheckAndRecord,
                   4,
                   {"expected 'OK'", "the transcript 't' is incomplete"},
                   true},
        // The ending's own code stands, its reason first.
        TJudgeCase{"ClosedKeepsItsCode",
                   kClosed,
                   kCheckAndRecord,
                   3,
                   {"closed", "expected 'OK'", "the transcript 't' is incomplete"},
                   true},
        // With no session nothing was judged: checks that never saw a line are not failures.
        TJudgeCase{"NoSessionIsNotJudged", kNoSession, kCheckAndRecord, 2, {"refused"}, false}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Builds a result without going through Judge, so the summary and exit code tests don't depend on
// it. It can make results with a failing code and no failures, which will do where only the code
// is looked at.
THostResult ResultWith(int Code, std::vector<std::string> Failures = {}, bool Judged = true) {
  THostResult result;
  result.code = Code;
  result.failures = std::move(Failures);
  result.judged = Judged;
  return result;
}

// The arguments after the result are the signal (0 for none) and whether the JUnit report failed
// to be written. Failures are joined with "; " after "FAIL: ".
TEST(OneHostSummaryTest, SaysPassOrEveryFailure) {
  EXPECT_EQ(SummaryOfOne(ResultWith(0), 0, false).line, "PASS");
  const TSummary failed =
      SummaryOfOne(ResultWith(4, {"expected 'OK'", "'ERR' matched 'ERR'"}), 0, false);
  EXPECT_EQ(failed.line, "FAIL: expected 'OK'; 'ERR' matched 'ERR'");
  EXPECT_EQ(failed.code, 4);
  // The error said it all: no summary line, the host's own code.
  const TSummary noSession = SummaryOfOne(ResultWith(2, {"refused"}, false), 0, false);
  EXPECT_EQ(noSession.line, "");
  EXPECT_EQ(noSession.code, 2);
}

// The lost report brings kIoError only where the host's code was 0; a failed check keeps its 4.
TEST(OneHostSummaryTest, AReportNotWrittenFailsAPassingRunOnly) {
  const TSummary passed = SummaryOfOne(ResultWith(0), 0, true);
  EXPECT_EQ(passed.line, "FAIL: the JUnit report was not written");
  EXPECT_EQ(passed.code, ExitCodes::kIoError);
  EXPECT_EQ(SummaryOfOne(ResultWith(4, {"expected 'OK'"}), 0, true).code, 4);
}

// Standard output is the run's: a run of one host says it where it always has, among the records
// lost and before the host's own; a run of many says it once, after the table.
TEST(RunFailuresTest, StandardOutputLostIsTheRunsOwn) {
  const TSummary passed = SummaryOfOne(ResultWith(0), 0, false, true);
  EXPECT_EQ(passed.line, "FAIL: write error on standard output");
  EXPECT_EQ(passed.code, ExitCodes::kIoError);
  // Everything at once, to fix the order: the check, standard output, the transcript, the report.
  // Adding the loss of standard output at the end of Judge's list would fail here. The code stays
  // 4, since the check goes before the write errors.
  const TSummary both = SummaryOfOne(Judge(kPlayed, kCheckAndRecord), 0, true, true);
  EXPECT_EQ(both.line,
            "FAIL: expected 'OK'; write error on standard output; the transcript 't' is "
            "incomplete; the JUnit report was not written");
  EXPECT_EQ(both.code, 4);
  // A host that was not judged gets no summary line, even with standard output lost.
  EXPECT_EQ(SummaryOfOne(ResultWith(2, {"refused"}, false), 0, false, true).line, "");

  // The first argument is standard output, the second the report; with neither lost the line is
  // empty, not "PASS".
  EXPECT_EQ(RunFailuresLine(false, false), "");
  EXPECT_EQ(RunFailuresLine(true, false), "FAIL: write error on standard output");
  EXPECT_EQ(RunFailuresLine(true, true),
            "FAIL: write error on standard output; the JUnit report was not written");
}

// With no result at all, the line and the code are made from the signal alone.
TEST(OneHostSummaryTest, ASignalBeforeTheConnectIsInterrupted) {
  const TSummary summary = SummaryOfOne(std::nullopt, SIGTERM, false);
  EXPECT_EQ(summary.line, "FAIL: interrupted by SIGTERM");
  EXPECT_EQ(summary.code, ExitCodes::kSignalBase + SIGTERM);
}

struct TManyCase {
  const char* name;
  std::vector<int> codes;  // -1: a host with no result
  int signal;
  // Losses that belong to the run and not to one host; they count even when each host passed.
  bool runRecordsFailed;
  int expected;
};

class ManyHostsExitCodeTest : public ::testing::TestWithParam<TManyCase> {};

TEST_P(ManyHostsExitCodeTest, IsTheMostSerious) {
  std::vector<std::optional<THostResult>> results;
  for (const int code : GetParam().codes) {
    // The std::optional around the result is needed: nullopt and a bare THostResult have no common
    // type for the two branches.
    results.push_back(code < 0 ? std::nullopt : std::optional(ResultWith(code)));
  }
  EXPECT_EQ(ExitCodeOfMany(results, GetParam().signal, GetParam().runRecordsFailed),
            GetParam().expected);
}

// Rows two to six each leave out the code that won before, which spells out the order 2, 3, 66, 4,
// 74. It is not numeric, so neither the largest nor the smallest failing code would do: {74, 4,
// 66, 0} gives 66. A signal beats even the 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManyHostsExitCodeTest,
    ::testing::Values(TManyCase{"AllPass", {0, 0, 0}, 0, false, 0},
                      TManyCase{"NoSessionFirst", {74, 4, 66, 3, 2, 0}, 0, false, 2},
                      TManyCase{"ThenClosed", {74, 4, 66, 3, 0}, 0, false, 3},
                      TManyCase{"ThenNoFile", {74, 4, 66, 0}, 0, false, 66},
                      TManyCase{"ThenCheck", {74, 4, 0}, 0, false, 4},
                      TManyCase{"ThenRecord", {0, 74}, 0, false, 74},
                      TManyCase{"ThenTheRunsRecords", {0, 0}, 0, true, 74},
                      TManyCase{"SignalAboveAll", {2, -1}, SIGINT, false, 128 + SIGINT}),
    [](const auto& Info) { return std::string(Info.param.name); });

// These results carry no failure texts, so the kind has to come from the code. A failed check (4)
// and a lost record (74) share kFail, and a host without a result counts as interrupted, like one
// whose code names a signal.
TEST(ResultKindTest, NamesEveryEnd) {
  EXPECT_EQ(KindOf(ResultWith(0)), TResultKind::kPass);
  EXPECT_EQ(KindOf(ResultWith(2)), TResultKind::kNoSession);
  EXPECT_EQ(KindOf(ResultWith(3)), TResultKind::kClosed);
  EXPECT_EQ(KindOf(ResultWith(66)), TResultKind::kNoFile);
  EXPECT_EQ(KindOf(ResultWith(4)), TResultKind::kFail);
  EXPECT_EQ(KindOf(ResultWith(74)), TResultKind::kFail);
  EXPECT_EQ(KindOf(ResultWith(128 + SIGINT)), TResultKind::kInterrupted);
  EXPECT_EQ(KindOf(std::nullopt), TResultKind::kInterrupted);
}

}  // namespace
