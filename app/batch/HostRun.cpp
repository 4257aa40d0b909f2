#include "HostRun.h"

#include "ControlBytes.h"
#include "Exception.h"
#include "Findings.h"
#include "JUnitReport.h"
#include "LocalTime.h"
#include "System.h"
#include "TerminationSignals.h"
#include "TnCnx.h"
#include "WSocketErrors.h"

namespace {

// The protocol trace lines a host's session says on standard error before the rest are only
// counted: enough to show what the host sends that the engine does not know, too few for a host
// that sends thousands of such commands to bury the other hosts' messages.
constexpr std::uint32_t kTraceLinesPerHost = 20;

// How long a test script that passed on a line not ended yet waits for the line's end.
constexpr std::chrono::milliseconds kLineEndWait{TStepPlayer::kQuietBeforeUnfinished};

// An error as the window's error display shows it, on one line.
std::string OneLine(const std::string& Message) {
  std::string text = ErrorDisplayText(Message);
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
    text.replace(at, 2, ": ");
  }
  return text;
}

// The host's own variables, and over them those of the command line.
std::map<std::string, std::string> VariablesOf(const THostEntry& Host,
                                               const THostRunSettings& Settings) {
  std::map<std::string, std::string> variables = Settings.variables;
  variables.insert(Host.variables.begin(), Host.variables.end());
  return variables;
}

}  // namespace

THostRun::THostRun(const THostRunSettings& Settings, THostRunOwner& Owner, const THostEntry& Host)
    : settings_(Settings),
      owner_(Owner),
      host_(Host),
      variables_(VariablesOf(Host, Settings)),
      engine_(std::make_unique<TTnCnx>(nullptr)),
      run_(driver_,
           {Settings.prompt.has_value(), Settings.promptTimeout, Settings.connectTimeout}) {
  // --transcript is one file for the whole run, whose entries name their host when there are
  // many; with --output-dir each host also keeps a transcript of its own there.
  if (!host_.files.empty() && !settings_.transcriptPath.empty()) {
    monitor_.SetTranscriptPath(host_.files + ".transcript", TLinks::kRefuse);
  }
  if (settings_.sharedTranscript) {
    monitor_.ShareTranscript(settings_.sharedTranscript, settings_.manyHosts ? host_.text : "");
  }
  monitor_.SetTranscriptWriteError([this](const std::string& Reason) {
    Say("cannot write the transcript '" + monitor_.TranscriptPath() + "': " + Reason +
        "; it ends here");
  });
  monitor_.SetPrompt(settings_.prompt);
  driver_.Checks() = settings_.checks;
  if (TJUnitReport* report = settings_.report) {
    driver_.Checks().OnLineFailed = [this, report](const std::string& Failure) {
      report->Failure(host_.index, Failure);
    };
  }
  // The session component's settings, so that the host sees the same negotiation.
  engine_->SetLocation(kSessionLocation);
  // A name that takes long to look up must not hold up the other hosts.
  engine_->SetLookupInBackground(true);
  engine_->OnLookupDone = [this](TTnCnx*, std::uint16_t Error) {
    sessionStarted_ = Error == 0;  // a name that could not be looked up is no session
    driver_.LookupDone(Error);
    WakeSoon();
  };
  engine_->OnDataAvailable = [this](TTnCnx*, const char* Buffer, std::int32_t Len) {
    driver_.DataAvailable(Buffer, Len);
    // A step may have passed or failed; with prompt pacing the prompt may have come.
    if (driver_.StepsDue() || (monitor_.PromptPacing() && monitor_.PromptSeen()) || lineEndAfter_) {
      WakeSoon();
    }
  };
  engine_->OnSessionConnected = [this](TTnCnx*, std::uint16_t Error) {
    connectReset_ = Error == wsa::kConnReset;
    driver_.SessionConnected(Error);
    WakeSoon();  // with a connect timeout past the connect wait, the run waits for this
  };
  engine_->OnTryingNextAddress = [this](TTnCnx*, std::uint16_t) { driver_.TryingNextAddress(); };
  engine_->OnSessionClosed = [this](TTnCnx*, std::uint16_t) {
    driver_.SessionClosed();
    WakeSoon();
  };
  engine_->SetTraceSink([this](std::string_view Line) { Trace(Line); }, kTraceLinesPerHost);
  timer_.OnTimeout = [this] { Wake(); };
}

THostRun::~THostRun() = default;

bool THostRun::OpenRecords() {
  if (!monitor_.OpenTranscript()) {
    Say("cannot open the transcript '" + monitor_.TranscriptPath() +
        "' for appending: " + monitor_.TranscriptErrorText());
    recordsFailed_ = "the transcript '" + monitor_.TranscriptPath() + "' is missing";
    return false;
  }
  // Never through a link planted in the folder: it could point anywhere the user may write.
  if (!host_.files.empty() && !replyFile_.Open(host_.files + ".log", true, TLinks::kRefuse)) {
    Say("cannot write '" + host_.files + ".log': " + replyFile_.ErrorText());
    recordsFailed_ = "'" + host_.files + ".log' is missing";
    return false;
  }
  return true;
}

void THostRun::Start() {
  if (TJUnitReport* report = settings_.report) {
    report->SuiteStarted(host_.index, LocalTimeStamp(), GetTickCount());
  }
  run_.Start();
  Wake();
}

// Events that may end a wait come from inside the session's own handling: the run moves on once
// that handling is over, never from inside it.
void THostRun::WakeSoon() {
  if (wakePosted_ || phase_ == TPhase::kEnded) {
    return;
  }
  wakePosted_ = true;
  PostToEventLoop([this] {
    wakePosted_ = false;
    Wake();
  });
}

void THostRun::HoldReading(bool Hold) {
  if (Hold) {
    engine_->Pause();
  } else {
    engine_->Resume();
  }
}

void THostRun::Wake() {
  switch (phase_) {
    case TPhase::kPlaying:
      if (run_.Advance()) {
        PlayEnded();
      } else {
        timer_.Start(run_.RemainingWait());
      }
      return;
    case TPhase::kSettling: {
      const std::uint32_t settle = SettleTime();
      const std::uint32_t elapsed = GetTickCount() - settleStart_;
      const bool lineEnded = lineEndAfter_ && replyLines_ > *lineEndAfter_;
      if (StopRequested() || elapsed >= settle || lineEnded) {
        Finish();
      } else {
        timer_.Start(settle - elapsed);
      }
      return;
    }
    case TPhase::kEnded:
      return;
  }
}

// After the last piece the replies are collected for --settle ms, unless the run stops first.
void THostRun::PlayEnded() {
  if (run_.Outcome() == TScriptRun::TOutcome::kPlayed && owner_.Signal() == 0) {
    phase_ = TPhase::kSettling;
    settleStart_ = GetTickCount();
    // A script that passed ends at once, but not in the middle of the line its last step matched:
    // that line goes to the output whole, when its end comes soon.
    if (const TStepPlayer* player = run_.Player();
        settings_.settle.count() == 0 && player != nullptr && player->MatchedUnfinishedLine()) {
      lineEndAfter_ = replyLines_;
    }
    Wake();
    return;
  }
  Finish();
}

// How long the replies are collected after the play: --settle, or the wait for a line's end.
std::uint32_t THostRun::SettleTime() const {
  return static_cast<std::uint32_t>(lineEndAfter_ ? kLineEndWait.count()
                                                  : settings_.settle.count());
}

void THostRun::Finish() {
  phase_ = TPhase::kEnded;
  timer_.Stop();
  const TEnding ending = EndingOf(Events());
  if (!ending.message.empty()) {
    Say(ending.message);
  }
  EndSession();
  owner_.FlushOutput();
  THostResult result = Judge(ending, Findings());
  result.sent = run_.PiecesSent();
  result.replyLines = replyLines_;
  Report(ending);
  owner_.HostEnded(host_, std::move(result));  // may destroy this run: nothing after it
}

THostEvents THostRun::Events() const {
  THostEvents events;
  events.outcome = run_.Outcome();
  events.sessionStarted = sessionStarted_;
  if (events.outcome == TScriptRun::TOutcome::kError) {
    events.error = OneLine(run_.ErrorMessage());
  }
  events.connectFailure = monitor_.ConnectFailure();
  events.connectReset = connectReset_;
  if (events.outcome == TScriptRun::TOutcome::kStopped || connectReset_) {
    events.hostEnding = monitor_.HostEnding();
  }
  if (const TStepPlayer* player = run_.Player();
      player && events.outcome == TScriptRun::TOutcome::kStepFailed) {
    events.stepFailure = player->FailureMessage();
    events.stepClosed = player->Failure() == TStepFailure::kClosed;
  }
  events.commandFile = settings_.commandFile;
  events.connectTimeout = settings_.connectTimeout;
  events.signal = owner_.Signal();
  return events;
}

// What the checks and the records say once the session has ended.
THostFindings THostRun::Findings() const {
  THostFindings findings;
  findings.checkFailures = CheckFailures(driver_.Checks(), run_, monitor_, settings_.promptText,
                                         settings_.promptTimeout);
  if (monitor_.TranscriptWriteFailed()) {
    findings.recordFailures.push_back("the transcript '" + settings_.transcriptPath +
                                      "' is incomplete");
  }
  if (!recordsFailed_.empty()) {
    findings.recordFailures.push_back(recordsFailed_);
  }
  return findings;
}

void THostRun::Report(const TEnding& Ending) {
  TJUnitReport* report = settings_.report;
  if (!report) {
    return;
  }
  // A step that failed is its case's failure already, not an error of the run.
  if (!Ending.reason.empty() && !Ending.stepFailed) {
    report->Error(host_.index, Ending.reason);
  }
  // With no session (or no command file) nothing was judged; a run a signal cut short was not
  // judged either: the replies an --expect waited for may still have been on their way.
  if (Ending.code != ExitCodes::kNoSession && Ending.code != ExitCodes::kNoInput &&
      Ending.code < ExitCodes::kSignalBase) {
    for (const TReplyChecks::TExpectation& expectation : driver_.Checks().Expectations()) {
      report->Expectation(host_.index, expectation.pattern,
                          expectation.failure.empty()
                              ? std::nullopt
                              : std::optional<std::string>(expectation.failure));
    }
  }
  report->SuiteEnded(host_.index, GetTickCount());
}

// The host sees a client that leaves, however the run ended: the end of the stream, never a
// reset (the host's own end is waited for a moment, see TWSocket::CloseGracefully). At a signal
// the transcript's last entry says why.
void THostRun::EndSession() {
  const int signal = owner_.Signal();
  driver_.Close(true);
  if (signal != 0) {
    monitor_.Interrupted(TTerminationSignals::Name(signal));
  }
}

// The host and port texts were checked with the options: a host is given, and a port is one.
void THostRun::ConnectTo(const std::string& Host, const std::string& Port) {
  engine_->SetHost(Host);
  engine_->SetPort(Port);
  engine_->Connect();
  sessionStarted_ = !engine_->LookingUp();
}

bool THostRun::LookingUp() const {
  return engine_->LookingUp();
}

std::string THostRun::LookupFailure() const {
  return engine_->LookupFailure();
}

bool THostRun::SessionUp() const {
  return engine_->IsConnected();
}

void THostRun::SendToSession(const std::string& Piece) {
  // A test script's cases are its steps, a try sent again by %retry included.
  if (TJUnitReport* report = settings_.report; report && !settings_.script) {
    report->PieceSent(host_.index, TTranscript::Shown(Piece), GetTickCount());
  }
  engine_->SendStr(Piece);
}

void THostRun::CloseSession(bool Gracefully) {
  if (Gracefully) {
    engine_->CloseGracefully();
  } else {
    engine_->Close();
  }
}

TRunMonitor::TPeer THostRun::Peer() const {
  return {engine_->PeerAddress(), engine_->PeerPort()};
}

std::uint64_t THostRun::UnsentWhenHostStoppedReading() const {
  return engine_->UnsentWhenHostStoppedReading();
}

void THostRun::RepliesArrived(const TReplyBlock& Lines) {
  replyLines_ += Lines.Count();
  owner_.Output(host_, Lines);
  if (TJUnitReport* report = settings_.report) {
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
      report->ReplyLine(host_.index, Lines.Line(i));
    }
  }
  WriteReplyFile(Lines);
}

void THostRun::WriteReplyFile(const TReplyBlock& Lines) {
  if (!replyFile_.IsOpen()) {
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < Lines.Count(); ++i) {
    text.append(Lines.Line(i)).push_back('\n');
  }
  if (!replyFile_.Write(text)) {
    // Lines after a gap would read as the whole reply: the file ends here.
    Say("cannot write '" + host_.files + ".log': " + replyFile_.ErrorText() + "; it ends here");
    recordsFailed_ = "'" + host_.files + ".log' is incomplete";
    replyFile_.Close();
  }
}

// A trace line is a message of the host's like any other: one line, escaped (the trace quotes the
// raw command bytes it does not know), with the program's name and, among many, the host.
void THostRun::Trace(std::string_view Line) const {
  if (Line.size() >= 2 && Line.substr(Line.size() - 2) == "\r\n") {
    Line.remove_suffix(2);
  }
  Say("trace " + EscapeControlAndHighBytes(Line));
}

bool THostRun::StopRequested() const {
  return monitor_.HostClosed() || owner_.Signal() != 0;
}

void THostRun::PromptMissed(const std::string& /*Piece*/) {
  if (TJUnitReport* report = settings_.report) {
    report->Failure(host_.index, NoPromptText(settings_.promptTimeout));
  }
}

// The driver tells a block's steps after the block's lines: the lines stay with the step they
// answered, and a %say comes after them.

// A step's later tries stay in the case of its first.
void THostRun::StepStarted(const TStepReport& Step) {
  TJUnitReport* report = settings_.report;
  if (report == nullptr || Step.line == reportedStep_) {
    return;
  }
  reportedStep_ = Step.line;
  report->StepStarted(host_.index, Step.name, GetTickCount());
}

void THostRun::StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                         std::uint32_t Ms, bool Retrying) {
  TJUnitReport* report = settings_.report;
  if (report == nullptr) {
    return;
  }
  // A %sleep has no start of its own to tell: it shows as a step only when it fails.
  if (Step.line != reportedStep_) {
    reportedStep_ = Step.line;
    report->StepStarted(host_.index, Step.name, GetTickCount() - Ms);
  }
  if (Retrying) {
    report->Said(host_.index, Message);
    return;
  }
  if (Failure != TStepFailure::kNone) {
    report->Failure(host_.index, Message, StepFailureName(Failure));
  }
  report->StepEnded(host_.index, GetTickCount());
}

void THostRun::StepSkipped(const TStepReport& Step) {
  if (TJUnitReport* report = settings_.report) {
    report->StepSkipped(host_.index, Step.name);
  }
}

void THostRun::VariableCaptured(const std::string& Name, const std::string& Value) {
  if (TJUnitReport* report = settings_.report) {
    report->Property(host_.index, Name, Value);
  }
}

void THostRun::Said(const std::string& Text) {
  if (TJUnitReport* report = settings_.report) {
    report->Said(host_.index, Text);
  }
}
