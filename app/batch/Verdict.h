#pragma once
// The verdict of a batch run: what happened to a host decides its result, and the results of all
// the hosts decide the run's exit code. Pure functions of what happened: they say nothing, read no
// clock and touch no session, so each rule is one row of a table test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ScriptRun.h"

// What happened to one host's run by the time it ended, as its session and its run tell it.
struct THostEvents {
  TScriptRun::TOutcome outcome = TScriptRun::TOutcome::kPlayed;
  bool sessionStarted = false;  // a connect was started: a later error is the session's
  std::string error;            // with kError: the run's error, on one line
  std::string connectFailure;   // with kNoSession: the socket's reason, empty when it gave none
  bool connectReset = false;    // with kNoSession: the connect ended in the host's reset
  std::string hostEnding;       // how the host ended the session (kStopped, or connectReset)
  std::string stepFailure;      // with kStepFailed: the failed step's message
  bool stepClosed = false;      // with kStepFailed: it failed because the host ended the session
  std::string commandFile;      // the file the run plays
  std::chrono::milliseconds connectTimeout{TScriptRun::kConnectWait};
  int signal = 0;  // the termination signal received, 0 for none
};

// How a host's run ended before its checks are judged: the exit code it calls for, why (empty
// when the file was played to its end), and what to say of it on standard error (empty: nothing,
// as for a signal, which the table and the summary tell).
struct TEnding {
  int code = 0;
  std::string reason;
  std::string message;
  bool stepFailed = false;  // the reason is a test script's step that failed
};

TEnding EndingOf(const THostEvents& Events);

// What was found after the run ended: the checks that failed (--expect, --fail-on, the prompt),
// and the host's records that could not be written (the transcript, the host's files). Standard
// output is the whole run's, not a host's: a host that sent nothing cannot have lost any of it.
struct THostFindings {
  std::vector<std::string> checkFailures;
  std::vector<std::string> recordFailures;
};

// How one host's run went.
struct THostResult {
  int code = 0;                       // the exit code of a run of this host alone
  std::vector<std::string> failures;  // why it did not pass, the ending first
  std::size_t recordFailures = 0;     // the last this many of them: records the host lost
  bool judged = false;                // the file was played (in part): the checks were judged
  bool stepFailed = false;            // the first failure is a test script's step
  std::int32_t sent = 0;
  std::uint64_t replyLines = 0;
};

// The verdict on one host: the ending's own code, else that of the checks, else that of records
// that were lost. With no session (or no command file) nothing is judged: the error said it all.
THostResult Judge(const TEnding& Ending, const THostFindings& Findings);

// A host's result as the table names it; a host with no result was never ended (a signal came).
enum class TResultKind { kPass, kFail, kNoSession, kClosed, kNoFile, kInterrupted };
TResultKind KindOf(const std::optional<THostResult>& Result);

// A run of one host ends as it always has: a summary line ("PASS" or "FAIL: ..."; none when the
// error said it all) and that host's own exit code.
struct TSummary {
  int code = 0;
  std::string line;
};
// Result: the host's, none when a signal stopped the run before its connect. ReportFailed: the
// JUnit report could not be written; OutputFailed: nor could standard output (said among the
// records lost, where a run of one host has always said it).
TSummary SummaryOfOne(const std::optional<THostResult>& Result, int Signal, bool ReportFailed,
                      bool OutputFailed = false);

// What the run as a whole lost, after the table of many hosts: empty when nothing.
std::string RunFailuresLine(bool OutputFailed, bool ReportFailed);

// A run of many hosts ends with the most serious any host had: a signal first, then a host that
// could not be tested at all, one whose test was cut short, one with no command file, one that
// failed a check, one whose records were lost; then a record of the whole run that was lost
// (standard output, the JUnit report).
int ExitCodeOfMany(const std::vector<std::optional<THostResult>>& Results, int Signal,
                   bool RunRecordsFailed);
