#pragma once
// The words of the window's status line: what a RUN is doing, how it ended, its verdict, and the
// line each run leaves in the list of recent runs. Pure functions of what the window saw, so that
// every wording is one row of a table test; the window gathers the facts and shows the words.
//
// The reply log says what the modem said; the status line says what happened to the run, in
// plain words, also where the log and the message boxes say nothing (a refused connect, a modem
// that never answered, RUN with no command file).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ScriptRun.h"

// Where a connect goes, as the status line names it: "10.0.0.7:23", "[fe80::1]:23",
// "modem.lan:2323". Port is the number when known, else the text (a service name).
std::string SessionTarget(const std::string& Host, const std::string& Port);

// "Connecting to 10.0.0.7:23…", "Connected to 10.0.0.7:23".
std::string ConnectingText(const std::string& Target);
std::string ConnectedText(const std::string& Target);
// "Connected; sending line 3 of 12" (Lines < 1: the count is not known: "sending line 3").
std::string SendingText(std::int32_t Line, std::int32_t Lines);
// A test script's step: "Waiting for OK (line 4)", "Waiting for OK (line 4, try 2)"; a step with
// nothing to wait for: "Connected; step 3 of 12 (line 4)".
std::string WaitingText(const std::string& Expected, std::int32_t Line, std::int32_t Try);
std::string StepText(std::int32_t Step, std::int32_t Steps, std::int32_t Line);

// What the window saw of a run by the time it ended.
struct TRunEnd {
  TScriptRun::TOutcome outcome = TScriptRun::TOutcome::kPlayed;
  std::string target;       // where the latest connect went; empty: Modem IP was empty
  std::string host;         // the host as typed (for a name that could not be found)
  std::string commandFile;  // the path RUN played; empty: none was chosen
  // The session's error when its connect failed (0: none came: the host did not answer), and
  // its text in the socket's words.
  std::uint16_t connectError = 0;
  std::string connectErrorText;
  std::chrono::milliseconds connectWait{TScriptRun::kConnectWait};
  bool connectRaised = false;  // kError: the connect raised (a name with no address)
  bool sendRaised = false;     // kError: a send raised (the session was gone)
  bool hostClosed = false;     // the modem ended the session
  bool script = false;         // a test script's steps were played
  std::int32_t sent = 0;       // lines sent (pieces of a plain file, or a script's sends)
  std::int32_t steps = 0;      // a test script's steps that passed
  std::chrono::milliseconds elapsed{0};
  std::string stepFailure;  // kStepFailed: the failed step's message
};

// The status line once the run has ended: "Finished: 12 lines in 6.8 s", "No session:
// 10.0.0.7:23 refused the connection", "No command file chosen", "The modem is not connected: the
// session ended before line 4 was sent", ...
std::string EndText(const TRunEnd& End);
// The run could not do what it was for: it connected to nothing, had nothing to play, ended in an
// error or at a failed step. (The window closing during it is not a failure of the run.)
bool EndedInFailure(const TRunEnd& End);

// PASS or FAIL once a run ends that has something to judge (a test script, --expect, --fail-on,
// --prompt): FAIL names the first failure, the run's own end first, then the checks.
struct TVerdict {
  enum class TKind { kNone, kPass, kFail };
  TKind kind = TKind::kNone;
  std::string firstFailure;
};
TVerdict VerdictOf(bool Judged, const TRunEnd& End, const std::vector<std::string>& CheckFailures);
// "PASS", "FAIL", or for a run nothing judged what became of it: "finished", "no session", ...
std::string VerdictWord(const TVerdict& Verdict, const TRunEnd& End);

// The line of the recent runs: "14:03:27  10.0.0.7:23  FAIL  6.8 s". StartTime: the local time
// stamp of RUN (LocalTimeStamp's form), of which the time of day shows.
std::string RecentRunText(const std::string& StartTime, const std::string& Target,
                          const std::string& Word, std::chrono::milliseconds Elapsed);

// The name Save Log As suggests: the host and the time, "10.0.0.7-2027-01-04-140327.log", with
// every character a file name should not hold (a port's colon, an IPv6 address's colons, a
// slash) as "_". Host empty: "log-2027-01-04-140327.log".
std::string SuggestedLogName(const std::string& Host, const std::string& TimeStamp);
