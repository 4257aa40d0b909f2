#pragma once
// TStepPlayer: one host's play of a test script (TTestScript), once its session is up. It sends
// each step's line, meets the step's expectations in order from the reply lines that arrive after
// the send, and moves on as soon as the last one has matched; a step with no expectation waits
// its pace, as the lines of a plain command file do.
//
// What a reply may match:
// - Only text received after the step's send (or after the previous expectation's match): the
//   part of the unfinished line that was there at the send belongs to the step before. The first
//   step, when it only waits, also takes what came while the session was being set up.
// - Never the echo of the line sent: the first line after the send that is exactly that text is
//   passed over.
// - A text may match the unfinished last line (a prompt with no line end); a regular expression
//   is tried on it only once the host has been quiet for kQuietBeforeUnfinished, so that it does
//   not match half a line.
// - A match uses the line up to its end; the next expectation may match the rest of it.
// - %fail patterns see every whole line while a step runs, the step's "<!" patterns every line
//   of its own; either fails the step at once. So does a regular expression the engine gives up
//   on: never taken for a match.
//
// A step fails on a timeout, a %fail or "<!" match, or the host's end. With %retry tries left a
// step that failed otherwise than by the host's end is sent again after its interval. A failure
// ends the play: the remaining steps are reported as skipped.
//
// The player never waits itself: like TScriptRun (which owns it) it is a state machine that its
// owner advances when RemainingWait has passed and after every block of replies.
//
//   state        | what happens                               | then
//   -------------|--------------------------------------------|-------------------------------
//   kIdle        | replies before the play (kept, bounded)    | Begin: the first item
//   kDue         | Advance: a step with a line to send        | sent: kExpecting or kPacing
//   (no wait)    | a step that only waits, %say, %set, %sleep | kExpecting, said, set, kSleeping
//                | no item left                               | kEnded: played
//   kExpecting   | its next expectation matched               | the next one, or passed: kDue
//                | its time ran out / %fail, "<!" matched     | try failed: kRetryWait or kEnded
//                | the host ended the session                 | failed (closed): kEnded
//   kPacing      | the pace passed (with --prompt: the prompt)| passed: kDue
//                | %fail, "<!" matched / the host's end       | failed: kRetryWait or kEnded
//   kSleeping    | the sleep passed                           | kDue
//                | %fail matched / the host's end             | failed: kEnded
//   kRetryWait   | the retry interval passed                  | sent again: kExpecting, kPacing
//   kEnded       | nothing                                    |

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RegularExpression.h"
#include "ScriptRun.h"
#include "SecretMask.h"
#include "TestScript.h"

struct TReplyBlock;
class TStepPlayer;

// Why a step failed, as a report's failure type names it.
enum class TStepFailure { kNone, kTimeout, kFail, kClosed };
const char* StepFailureName(TStepFailure Failure);

// A time as the steps' messages and the window give it: "0.42 s" (to Decimals places).
std::string SecondsText(std::chrono::milliseconds Time, int Decimals = 2);

// What a player tells about its steps as it plays them. Names and texts are masked already.
struct TStepReport {
  std::int32_t line = 0;  // the step's line in the script
  std::string name;       // "line 12: AT+CSQ" (a step that only waits: "line 3: (wait)")
  std::int32_t try_ = 1;  // with %retry: which try
};

// The session side of a test script's play, beyond what TScriptRun::TTarget gives.
class TStepTarget {
 public:
  // The player that takes the reply lines from now on (null: none); returns the one before, which
  // a player that ends hands them back to (a RUN pressed during a run plays its own first).
  virtual TStepPlayer* WatchReplies(TStepPlayer* Player) = 0;
  // The reply line not finished yet.
  virtual const std::string& UnfinishedReply() const = 0;
  // The host has ended the session (it closed it, or stopped reading).
  virtual bool HostEnded() const = 0;
  // The variables given from outside the script: --var and the hosts-file line.
  virtual const std::map<std::string, std::string>& OutsideVariables() const = 0;
  // What every output must mask; the player adds the secrets' values as they become known.
  virtual TSecretMask& Secrets() = 0;

  // What happened, for the transcript and the owner's reports.
  virtual void StepStarted(const TStepReport& Step) = 0;
  virtual void StepMatched(const TStepReport& Step, const std::string& Pattern,
                           const std::string& Line, std::uint32_t Ms) = 0;
  virtual void VariableCaptured(const std::string& Name, const std::string& Value) = 0;
  // Failure is kNone for a step that passed; Message says why it failed (a retry: why this try
  // did, with Retrying true).
  virtual void StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                         std::uint32_t Ms, bool Retrying) = 0;
  virtual void StepSkipped(const TStepReport& Step) = 0;
  virtual void Said(const std::string& Text) = 0;

 protected:
  ~TStepTarget() = default;
};

class TStepPlayer {
 public:
  // How long the host must have been quiet before a regular expression is tried on the unfinished
  // line; and how much of what came before the play is kept for a first step that only waits.
  static constexpr std::chrono::milliseconds kQuietBeforeUnfinished{100};
  static constexpr std::size_t kBacklogLines = 256;
  // The lines a failure's message quotes of what the host said, and the most of each it shows.
  static constexpr std::size_t kHeardLines = 3;
  static constexpr std::size_t kHeardLineChars = 120;
  // An echo that begins after other text on the unfinished line is waited for once this many of
  // its characters have come.
  static constexpr std::size_t kEchoStartChars = 3;

  enum class TState { kIdle, kDue, kExpecting, kPacing, kSleeping, kRetryWait, kEnded };
  enum class TOutcome { kPlayed, kFailed, kError };

  // Run gives the sends, the clock and the prompt; Pacing the pace of a step with no expectation
  // and no %pace.
  TStepPlayer(const TTestScript& Script, TScriptRun::TTarget& Run, TStepTarget& Steps,
              const TScriptRun::TPacing& Pacing);
  ~TStepPlayer();
  TStepPlayer(const TStepPlayer&) = delete;
  TStepPlayer& operator=(const TStepPlayer&) = delete;

  // Starts watching the replies (what comes before Begin is kept for a first step that waits).
  void Attach();
  // The session is up: the play begins.
  void Begin();
  // Stops watching the replies: the run has ended.
  void Detach();
  // Takes every step that is due; returns whether the play has ended.
  bool Advance();
  // Milliseconds until the current wait runs out, 0 when it has or the play has ended.
  std::uint32_t RemainingWait() const;
  // A block of replies changed something Advance must act on (a step passed or failed).
  bool AdvanceWanted() const { return advanceWanted_; }

  // The lines a block completed (the line left unfinished after it is the target's
  // UnfinishedReply).
  void Replies(const TReplyBlock& Lines);

  TState State() const { return state_; }
  bool Ended() const { return state_ == TState::kEnded; }
  TOutcome Outcome() const { return outcome_; }
  // The first failure: why (the whole message, masked), and of which kind.
  const std::string& FailureMessage() const { return failureMessage_; }
  TStepFailure Failure() const { return failure_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  std::int32_t Sent() const { return sent_; }
  std::int32_t StepsPassed() const { return passed_; }
  // The latest match was on a line the host had not ended yet: the rest of that line, and its
  // end, may still be on their way.
  bool MatchedUnfinishedLine() const { return matchedUnfinished_; }
  // With --prompt pacing a step with no expectation and no %pace: the prompt did not come in time.
  const TScriptRun::TPromptMisses& PromptMisses() const { return promptMisses_; }
  std::int32_t PromptTimeouts() const { return promptMisses_.count; }
  const std::map<std::string, std::string>& Variables() const { return variables_; }

 private:
  struct TPatternNow;

  const TScriptItem& Item() const { return script_.Items()[current_]; }
  void StartItems(bool MaySend);
  void StartStep();
  void SendLine();
  void BeginWaiting();
  void ExpectNext();
  void Passed();
  void TryFailed(TStepFailure Failure, const std::string& Reason);
  void End(TOutcome Outcome);
  void SkipRest();

  void Line(std::string_view Whole, std::string_view Fresh);
  void TryUnfinished(bool Quiet);
  bool IsEcho(std::string_view Text) const;
  bool EchoComing(std::string_view Text) const;
  bool NextIsRegex() const;
  std::string_view FreshUnfinished() const;
  bool Violated(const std::vector<TPatternNow>& Patterns, std::string_view Text, bool Forbidden);
  // Matches the expectations in order from Text; Unfinished: Text is the unfinished line's fresh
  // part, which each match uses up to its end.
  void MatchExpectations(std::string_view Text, bool Unfinished, bool Quiet);
  void Captured(const TRegularExpression::TFound& Found);
  void Heard(std::string_view Text, bool Echo);

  bool Step();
  std::uint32_t Now() const { return run_.Now(); }
  std::uint32_t Elapsed() const { return Now() - stepStart_; }
  std::string Expand(const TScriptText& Text) const;
  TPatternNow Prepare(const TScriptPattern& Pattern) const;
  TRegularExpression::TMatch Find(const TPatternNow& Pattern, std::string_view Text,
                                  TRegularExpression::TFound& Found) const;
  void SetVariable(const std::string& Name, const std::string& Value);
  std::string WhatWasSaid() const;
  std::string StepName(const TScriptItem& Step) const;
  TStepReport Report() const { return {Item().line, stepName_, try_}; }

  const TTestScript& script_;
  TScriptRun::TTarget& run_;
  TStepTarget& steps_;
  TScriptRun::TPacing pacing_;

  TState state_ = TState::kIdle;
  TOutcome outcome_ = TOutcome::kPlayed;
  std::size_t current_ = 0;  // the item being played
  std::int32_t try_ = 1;
  std::map<std::string, std::string> variables_;
  // The current step's patterns, with their variables' values.
  std::vector<TPatternNow> expected_;   // "<", in order
  std::vector<TPatternNow> forbidden_;  // "<!"
  std::vector<TPatternNow> fail_;       // %fail
  std::size_t nextExpected_ = 0;
  std::uint32_t stepStart_ = 0;
  std::uint32_t waitStart_ = 0;  // of the current expectation, pace, sleep or retry interval
  std::uint32_t waitLength_ = 0;

  std::string sentText_;  // the line sent, as it would come back
  bool echoAwaited_ = false;
  std::size_t unfinishedUsed_ = 0;  // of the unfinished line: what the step may not match
  bool matchedUnfinished_ = false;
  std::uint32_t lastReplyTick_ = 0;
  bool quietTried_ = true;
  std::deque<std::string> heard_;  // the last lines since the send
  bool heardAny_ = false;
  bool heardEcho_ = false;
  std::deque<std::string> backlog_;  // before Begin

  TStepPlayer* previous_ = nullptr;  // the player that watched the replies before this one
  bool attached_ = false;
  bool inReplies_ = false;
  std::string stepName_;
  std::string piece_;  // the bytes the step sent
  TScriptRun::TPromptMisses promptMisses_;
  bool advanceWanted_ = false;
  std::string failureMessage_;
  TStepFailure failure_ = TStepFailure::kNone;
  std::string errorMessage_;
  std::int32_t sent_ = 0;
  std::int32_t passed_ = 0;
};
