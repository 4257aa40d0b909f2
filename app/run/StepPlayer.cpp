#include "StepPlayer.h"

#include <cctype>

#include <algorithm>
#include <cstdio>

#include "Checks.h"
#include "Exception.h"
#include "ReplyLines.h"

// A pattern of the current step with the values its variables have now.
struct TStepPlayer::TPatternNow {
  const TScriptPattern* source = nullptr;
  std::int32_t line = 0;
  std::chrono::milliseconds timeout{0};
  std::string text;                       // a text pattern
  std::optional<TRegularExpression> own;  // an expression with variables, compiled for this step
  std::string shown;                      // for messages, masked

  bool IsRegex() const { return source->kind == TScriptPattern::TKind::kRegex; }
  const TRegularExpression& Regex() const { return own ? *own : *source->compiled; }
};

namespace {

// A wait as the script would write it.
std::string Duration(std::chrono::milliseconds Wait) {
  const auto ms = Wait.count();
  if (ms >= 60000 && ms % 60000 == 0) {
    return std::to_string(ms / 60000) + " min";
  }
  if (ms >= 1000 && ms % 1000 == 0) {
    return std::to_string(ms / 1000) + " s";
  }
  return std::to_string(ms) + " ms";
}

// Text at At begins a word: nothing before it, or no letter or digit.
bool BeginsAWord(std::string_view Text, std::size_t At) {
  return At == 0 || std::isalnum(static_cast<unsigned char>(Text[At - 1])) == 0;
}

bool Blank(std::string_view Text) {
  return Text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::string SecondsText(std::chrono::milliseconds Time, int Decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", Decimals, static_cast<double>(Time.count()) / 1000.0);
  return text;
}

const char* StepFailureName(TStepFailure Failure) {
  switch (Failure) {
    case TStepFailure::kNone:
      return "none";
    case TStepFailure::kTimeout:
      return "timeout";
    case TStepFailure::kFail:
      return "fail";
    case TStepFailure::kClosed:
      return "closed";
  }
  return "fail";
}

TStepPlayer::TStepPlayer(const TTestScript& Script, TScriptRun::TTarget& Run, TStepTarget& Steps,
                         const TScriptRun::TPacing& Pacing)
    : script_(Script), run_(Run), steps_(Steps), pacing_(Pacing) {
  for (const auto& [name, value] : steps_.OutsideVariables()) {
    SetVariable(name, value);
  }
}

TStepPlayer::~TStepPlayer() {
  Detach();
}

void TStepPlayer::Attach() {
  if (!attached_) {
    previous_ = steps_.WatchReplies(this);
    attached_ = true;
  }
}

void TStepPlayer::Begin() {
  Attach();
  state_ = TState::kDue;
  current_ = 0;
  // A first step that only waits (a banner, a login prompt) takes what came while the session
  // was set up, in the order it came; before a step that sends, that text is the session's.
  std::deque<std::string> backlog;
  backlog.swap(backlog_);
  inReplies_ = true;
  StartItems(false);
  if (state_ == TState::kExpecting && !Item().send) {
    for (const std::string& line : backlog) {
      Line(line, line);
    }
  }
  inReplies_ = false;
  TryUnfinished(false);
}

void TStepPlayer::Detach() {
  if (attached_) {
    attached_ = false;
    steps_.WatchReplies(previous_);
  }
}

bool TStepPlayer::Advance() {
  while (!Ended() && Step()) {
  }
  // What changed here is acted on here: a block after this one says afresh.
  advanceWanted_ = false;
  return Ended();
}

// One row of the table: false when the current wait goes on.
bool TStepPlayer::Step() {
  switch (state_) {
    case TState::kIdle:
    case TState::kEnded:
      return false;
    case TState::kDue:
      StartItems(true);
      return true;
    case TState::kExpecting:
      if (steps_.HostEnded()) {
        TryFailed(TStepFailure::kClosed, "the host closed the session while waiting for " +
                                             expected_[nextExpected_].shown);
        return true;
      }
      // The unfinished line may hold the answer: it is tried before the time is up.
      if (!quietTried_ && NextIsRegex() &&
          Now() - lastReplyTick_ >= kQuietBeforeUnfinished.count()) {
        TryUnfinished(true);
        return true;
      }
      if (Now() - waitStart_ >= waitLength_) {
        const TPatternNow& expected = expected_[nextExpected_];
        std::string reason =
            std::string(expected.IsRegex() ? "no line matched " : "no line contained ") +
            expected.shown;
        if (expected_.size() > 1) {
          reason += " (line " + std::to_string(expected.line) + ")";
        }
        TryFailed(TStepFailure::kTimeout,
                  reason + " within " + Duration(expected.timeout) + "; " + WhatWasSaid());
        return true;
      }
      return false;
    case TState::kPacing: {
      if (steps_.HostEnded()) {
        TryFailed(TStepFailure::kClosed, "the host closed the session; " + WhatWasSaid());
        return true;
      }
      const bool byPrompt = !Item().pace && pacing_.byPrompt;
      if (byPrompt && run_.PromptSeen()) {
        Passed();
        return true;
      }
      if (Now() - waitStart_ < waitLength_) {
        return false;
      }
      if (byPrompt) {
        promptMisses_.Add(piece_);
        run_.PromptMissed(piece_);
      }
      Passed();
      return true;
    }
    case TState::kSleeping:
      if (steps_.HostEnded()) {
        TryFailed(TStepFailure::kClosed, "the host closed the session; " + WhatWasSaid());
        return true;
      }
      if (Now() - waitStart_ < waitLength_) {
        return false;
      }
      ++current_;
      state_ = TState::kDue;
      StartItems(false);
      return true;
    case TState::kRetryWait:
      if (steps_.HostEnded()) {
        // The try before failed otherwise: the host's end is what stops the retries.
        try_ = Item().tries;
        TryFailed(TStepFailure::kClosed, "the host closed the session before the next try");
        return true;
      }
      if (Now() - waitStart_ < waitLength_) {
        return false;
      }
      ++try_;
      StartStep();
      return true;
  }
  return false;
}

// Starts the items that need no send, up to the first that does (left due unless MaySend) or one
// that waits.
void TStepPlayer::StartItems(bool MaySend) {
  const std::vector<TScriptItem>& items = script_.Items();
  while (state_ == TState::kDue) {
    if (current_ == items.size()) {
      End(TOutcome::kPlayed);
      return;
    }
    const TScriptItem& item = Item();
    switch (item.kind) {
      case TScriptItem::TKind::kSay:
        steps_.Said(steps_.Secrets().Apply(Expand(item.text)));
        ++current_;
        break;
      case TScriptItem::TKind::kSet:
        // A default: --var and the hosts-file line win.
        if (steps_.OutsideVariables().count(item.name) == 0) {
          SetVariable(item.name, Expand(item.text));
        }
        ++current_;
        break;
      case TScriptItem::TKind::kSleep:
        stepStart_ = Now();
        stepName_ = "line " + std::to_string(item.line) + ": %sleep " + Duration(item.duration);
        fail_.clear();
        for (const TScriptPattern& pattern : item.failPatterns) {
          fail_.push_back(Prepare(pattern));
        }
        heard_.clear();
        heardAny_ = false;
        heardEcho_ = false;
        state_ = TState::kSleeping;
        waitStart_ = Now();
        waitLength_ = static_cast<std::uint32_t>(item.duration.count());
        return;
      case TScriptItem::TKind::kStep:
        if (item.send && !MaySend) {
          return;
        }
        try_ = 1;
        StartStep();
        return;
    }
  }
}

void TStepPlayer::StartStep() {
  const TScriptItem& item = Item();
  stepStart_ = Now();
  stepName_ = StepName(item);
  expected_.clear();
  forbidden_.clear();
  fail_.clear();
  for (const TExpectation& expectation : item.expectations) {
    TPatternNow pattern = Prepare(expectation.pattern);
    pattern.line = expectation.line;
    pattern.timeout = expectation.timeout;
    (expectation.forbidden ? forbidden_ : expected_).push_back(std::move(pattern));
  }
  for (const TScriptPattern& pattern : item.failPatterns) {
    fail_.push_back(Prepare(pattern));
  }
  nextExpected_ = 0;
  heard_.clear();
  heardAny_ = false;
  heardEcho_ = false;
  echoAwaited_ = false;
  steps_.StepStarted(Report());
  if (item.send) {
    if (steps_.HostEnded()) {
      try_ = item.tries;
      TryFailed(TStepFailure::kClosed, "the host had closed the session");
      return;
    }
    SendLine();
    if (Ended()) {
      return;
    }
  }
  BeginWaiting();
}

void TStepPlayer::SendLine() {
  const TScriptItem& item = Item();
  const std::string text = Expand(*item.send);
  sentText_ = TReplyLines::Cleaned(text);
  echoAwaited_ = !sentText_.empty();
  // What the unfinished line holds now came before the send: the step before's.
  unfinishedUsed_ = steps_.UnfinishedReply().size();
  piece_ = text + item.lineEnd;
  try {
    run_.Send(piece_);
  } catch (const Exception& Error) {
    errorMessage_ = Error.Message();
    End(TOutcome::kError);
    return;
  }
  ++sent_;
}

void TStepPlayer::BeginWaiting() {
  const TScriptItem& item = Item();
  waitStart_ = Now();
  if (!expected_.empty()) {
    state_ = TState::kExpecting;
    ExpectNext();
    if (!inReplies_) {
      TryUnfinished(false);
    }
    return;
  }
  state_ = TState::kPacing;
  std::chrono::milliseconds pace =
      pacing_.byPrompt ? pacing_.promptTimeout : TScriptRun::kLinePause;
  if (item.pace) {
    pace = *item.pace;
  }
  waitLength_ = static_cast<std::uint32_t>(pace.count());
}

// Each expectation's time counts from the send, or from the match of the one before.
void TStepPlayer::ExpectNext() {
  waitStart_ = Now();
  waitLength_ = static_cast<std::uint32_t>(expected_[nextExpected_].timeout.count());
  quietTried_ = false;
}

void TStepPlayer::Passed() {
  steps_.StepEnded(Report(), TStepFailure::kNone, {}, Elapsed(), false);
  ++passed_;
  ++current_;
  state_ = TState::kDue;
  advanceWanted_ = true;
  // A wait, %say, %set or %sleep begins at once, so that the replies that follow are its own.
  StartItems(false);
}

void TStepPlayer::TryFailed(TStepFailure Failure, const std::string& Reason) {
  const TScriptItem& item = Item();
  const bool retry = Failure != TStepFailure::kClosed && item.kind == TScriptItem::TKind::kStep &&
                     try_ < item.tries;
  std::string message =
      stepName_ + ": " + Reason + " (" + SecondsText(std::chrono::milliseconds(Elapsed()));
  if (item.tries > 1) {
    message += ", try " + std::to_string(try_) + " of " + std::to_string(item.tries);
  }
  message = steps_.Secrets().Apply(message + ")");
  steps_.StepEnded(Report(), Failure, message, Elapsed(), retry);
  advanceWanted_ = true;
  if (retry) {
    state_ = TState::kRetryWait;
    waitStart_ = Now();
    waitLength_ = static_cast<std::uint32_t>(item.retryEvery.count());
    return;
  }
  failure_ = Failure;
  failureMessage_ = message;
  SkipRest();
  End(TOutcome::kFailed);
}

void TStepPlayer::SkipRest() {
  const std::vector<TScriptItem>& items = script_.Items();
  for (std::size_t next = current_ + 1; next < items.size(); ++next) {
    if (items[next].kind == TScriptItem::TKind::kStep) {
      steps_.StepSkipped({items[next].line, StepName(items[next]), 1});
    }
  }
}

void TStepPlayer::End(TOutcome Outcome) {
  outcome_ = Outcome;
  state_ = TState::kEnded;
  advanceWanted_ = true;
  Detach();
}

void TStepPlayer::Replies(const TReplyBlock& Lines) {
  advanceWanted_ = false;
  if (state_ == TState::kIdle) {
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
      backlog_.emplace_back(Lines.Line(i));
      if (backlog_.size() > kBacklogLines) {
        backlog_.pop_front();
      }
    }
    return;
  }
  inReplies_ = true;
  for (std::size_t i = 0; i < Lines.Count() && !Ended(); ++i) {
    const std::string_view whole = Lines.Line(i);
    // The first line the block completed began as the unfinished line, whose used part is not
    // the step's to match.
    const std::size_t used = i == 0 ? std::min(unfinishedUsed_, whole.size()) : 0;
    unfinishedUsed_ = 0;
    Line(whole, whole.substr(used));
  }
  inReplies_ = false;
  lastReplyTick_ = Now();
  quietTried_ = false;
  TryUnfinished(false);
  // A regular expression waits for the host to be quiet on the unfinished line: the owner must
  // look again when that wait ends, sooner than the expectation's own timeout.
  if (!Ended() && !quietTried_ && NextIsRegex() && !FreshUnfinished().empty()) {
    advanceWanted_ = true;
  }
}

void TStepPlayer::Line(std::string_view Whole, std::string_view Fresh) {
  switch (state_) {
    case TState::kIdle:
    case TState::kEnded:
    case TState::kDue:
    case TState::kRetryWait:
      // Between two steps, or the tail of a try that failed: nobody's answer.
      return;
    case TState::kSleeping:
      if (!Violated(fail_, Whole, false)) {
        Heard(Fresh, false);
      }
      return;
    case TState::kExpecting:
    case TState::kPacing:
      break;
  }
  if (Violated(fail_, Whole, false) || Violated(forbidden_, Fresh, true)) {
    return;
  }
  if (IsEcho(Fresh)) {
    Heard(Fresh, true);
    echoAwaited_ = false;
    return;
  }
  Heard(Fresh, false);
  if (state_ == TState::kExpecting) {
    MatchExpectations(Fresh, false, true);
  }
}

// The echo of the line sent is no answer, and neither is what came before it on its line: the
// rest of a prompt that was still on its way when the line went ("> " before "ATI"). The echo
// ends the text and begins a word of it, so that an answer holding the line sent ("FLAT" after
// "AT") is still one.
bool TStepPlayer::IsEcho(std::string_view Text) const {
  if (!echoAwaited_ || nextExpected_ != 0 || Text.size() < sentText_.size()) {
    return false;
  }
  const std::size_t echo = Text.size() - sentText_.size();
  return Text.substr(echo) == sentText_ && BeginsAWord(Text, echo);
}

// The unfinished line ends with the start of the echo, the rest of it still to come: all of it,
// or after the rest of a prompt (then at least a few characters of it, so that a modem that does
// not echo is not waited on for a prompt that happens to end as the line sent begins).
bool TStepPlayer::EchoComing(std::string_view Text) const {
  if (!echoAwaited_ || nextExpected_ != 0) {
    return false;
  }
  const std::string_view sent = sentText_;
  const std::size_t least = std::min<std::size_t>(kEchoStartChars, sent.size());
  for (std::size_t length = std::min(Text.size(), sent.size()); length > 0; --length) {
    const std::size_t start = Text.size() - length;
    if ((start == 0 || length >= least) && BeginsAWord(Text, start) &&
        Text.substr(start) == sent.substr(0, length)) {
      return true;
    }
  }
  return false;
}

std::string_view TStepPlayer::FreshUnfinished() const {
  const std::string& unfinished = steps_.UnfinishedReply();
  if (unfinished.size() <= unfinishedUsed_) {
    return {};
  }
  return std::string_view(unfinished).substr(unfinishedUsed_);
}

bool TStepPlayer::NextIsRegex() const {
  return state_ == TState::kExpecting && expected_[nextExpected_].IsRegex();
}

void TStepPlayer::TryUnfinished(bool Quiet) {
  if (Quiet) {
    quietTried_ = true;
  }
  if (state_ != TState::kExpecting) {
    return;
  }
  const std::string_view fresh = FreshUnfinished();
  if (fresh.empty()) {
    return;
  }
  // The echo, whole or still coming, is not an answer either.
  if (IsEcho(fresh)) {
    Heard(fresh, true);
    echoAwaited_ = false;
    unfinishedUsed_ += fresh.size();
    return;
  }
  if (EchoComing(fresh)) {
    return;
  }
  MatchExpectations(fresh, true, Quiet);
}

// True when one of Patterns matched Text (or the engine gave up on it): the try has failed.
bool TStepPlayer::Violated(const std::vector<TPatternNow>& Patterns, std::string_view Text,
                           bool Forbidden) {
  for (const TPatternNow& pattern : Patterns) {
    TRegularExpression::TFound found;
    switch (Find(pattern, Text, found)) {
      case TRegularExpression::TMatch::kNoMatch:
        continue;
      case TRegularExpression::TMatch::kMatch:
        Heard(Text, false);
        TryFailed(TStepFailure::kFail,
                  Forbidden
                      ? pattern.shown + " must not appear, but the modem said: " + std::string(Text)
                      : "%fail " + pattern.shown + " matched: " + std::string(Text));
        return true;
      case TRegularExpression::TMatch::kNotEvaluated:
        TryFailed(TStepFailure::kFail, pattern.shown + " " + NotEvaluatedText(Text));
        return true;
    }
  }
  return false;
}

void TStepPlayer::MatchExpectations(std::string_view Text, bool Unfinished, bool Quiet) {
  std::size_t from = 0;
  while (state_ == TState::kExpecting) {
    const TPatternNow& expected = expected_[nextExpected_];
    if (Unfinished && expected.IsRegex() && !Quiet) {
      return;
    }
    const std::string_view rest = Text.substr(from);
    TRegularExpression::TFound found;
    switch (Find(expected, rest, found)) {
      case TRegularExpression::TMatch::kNoMatch:
        return;
      case TRegularExpression::TMatch::kNotEvaluated:
        // Never taken for a match, nor for the lack of one.
        TryFailed(TStepFailure::kFail, expected.shown + " " + NotEvaluatedText(rest));
        return;
      case TRegularExpression::TMatch::kMatch:
        break;
    }
    from += found.end;
    if (Unfinished) {
      unfinishedUsed_ += found.end;
    }
    matchedUnfinished_ = Unfinished;
    steps_.StepMatched(Report(), expected.shown, steps_.Secrets().Apply(rest), Elapsed());
    Captured(found);
    if (++nextExpected_ == expected_.size()) {
      Passed();
      return;
    }
    ExpectNext();
  }
}

// Named groups set their variables; the step's later patterns use the new values at once.
void TStepPlayer::Captured(const TRegularExpression::TFound& Found) {
  if (Found.named.empty()) {
    return;
  }
  for (const auto& [name, value] : Found.named) {
    SetVariable(name, value);
    steps_.VariableCaptured(name, steps_.Secrets().Apply(value));
  }
  for (std::size_t later = nextExpected_ + 1; later < expected_.size(); ++later) {
    if (expected_[later].source->text.HasVariables()) {
      TPatternNow pattern = Prepare(*expected_[later].source);
      pattern.line = expected_[later].line;
      pattern.timeout = expected_[later].timeout;
      expected_[later] = std::move(pattern);
    }
  }
}

// The echo is not quoted: it is what the step sent.
void TStepPlayer::Heard(std::string_view Text, bool Echo) {
  heardAny_ = true;
  heardEcho_ = heardEcho_ || Echo;
  if (Echo || Blank(Text)) {
    return;
  }
  heard_.emplace_back(Text.substr(0, kHeardLineChars));
  if (heard_.size() > kHeardLines) {
    heard_.pop_front();
  }
}

// Whether the host was silent or said something else, and its last lines.
std::string TStepPlayer::WhatWasSaid() const {
  std::vector<std::string> said(heard_.begin(), heard_.end());
  const std::string_view unfinished = FreshUnfinished();
  if (!Blank(unfinished)) {
    said.emplace_back(unfinished.substr(0, kHeardLineChars));
  }
  if (said.empty()) {
    if (!heardAny_) {
      return "the modem sent nothing";
    }
    return heardEcho_ ? "the modem only echoed the line" : "the modem sent only blank lines";
  }
  std::string text = "the modem said: ";
  for (std::size_t i = 0; i < said.size(); ++i) {
    text += (i == 0 ? "" : " | ") + said[i];
  }
  return text;
}

// A variable not set yet (a capture of a step that never ran) shows as written.
std::string TStepPlayer::StepName(const TScriptItem& Step) const {
  const std::string what =
      Step.send ? TReplyLines::Cleaned(Step.send->ExpandShown(variables_)) : "(wait)";
  return steps_.Secrets().Apply("line " + std::to_string(Step.line) + ": " + what);
}

std::uint32_t TStepPlayer::RemainingWait() const {
  // Nothing waits before the play, after it, or with an item due.
  if (state_ == TState::kIdle || state_ == TState::kEnded || state_ == TState::kDue) {
    return 0;
  }
  const std::uint32_t now = Now();
  const std::uint32_t elapsed = now - waitStart_;
  std::uint32_t remaining = elapsed >= waitLength_ ? 0 : waitLength_ - elapsed;
  if (!quietTried_ && NextIsRegex() && !FreshUnfinished().empty()) {
    const std::uint32_t quiet = now - lastReplyTick_;
    const auto needed = static_cast<std::uint32_t>(kQuietBeforeUnfinished.count());
    remaining = std::min(remaining, quiet >= needed ? 0 : needed - quiet);
  }
  return remaining;
}

std::string TStepPlayer::Expand(const TScriptText& Text) const {
  return Text.Expand(variables_);
}

TStepPlayer::TPatternNow TStepPlayer::Prepare(const TScriptPattern& Pattern) const {
  TPatternNow now;
  now.source = &Pattern;
  if (Pattern.kind == TScriptPattern::TKind::kText) {
    now.text = Expand(Pattern.text);
  } else if (!Pattern.compiled) {
    now.own.emplace(Pattern.Expression(variables_));
  }
  now.shown = steps_.Secrets().Apply(Pattern.Shown(variables_));
  return now;
}

TRegularExpression::TMatch TStepPlayer::Find(const TPatternNow& Pattern, std::string_view Text,
                                             TRegularExpression::TFound& Found) const {
  if (!Pattern.IsRegex()) {
    const std::size_t at = Text.find(Pattern.text);
    if (at == std::string_view::npos) {
      return TRegularExpression::TMatch::kNoMatch;
    }
    Found.start = at;
    Found.end = at + Pattern.text.size();
    Found.named.clear();
    return TRegularExpression::TMatch::kMatch;
  }
  return Pattern.Regex().Find(Text, Found);
}

void TStepPlayer::SetVariable(const std::string& Name, const std::string& Value) {
  variables_[Name] = Value;
  if (script_.Secrets().count(Name) != 0) {
    steps_.Secrets().Add(Value);
  }
}
