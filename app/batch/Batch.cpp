#include "Batch.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "BatchTable.h"
#include "Checks.h"
#include "ConsoleApplication.h"
#include "EventLoop.h"
#include "Exception.h"
#include "HostList.h"
#include "JUnitReport.h"
#include "LocalTime.h"
#include "OutputFiles.h"
#include "ReplacingFile.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "SessionDriver.h"
#include "System.h"
#include "TerminationSignals.h"
#include "TextFile.h"
#include "TnCnx.h"

namespace {

// An error as the window's error display shows it, on one line.
std::string OneLine(const std::string& Message) {
  std::string text = ErrorDisplayText(Message);
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
    text.replace(at, 2, ": ");
  }
  return text;
}

// Standard output collects at most this much before it is written.
constexpr std::size_t kOutputChunk = 64 * 1024;

// How a host's run ended before its checks are judged: the exit code it calls for, and why (empty
// when the file was played to its end).
struct TEnding {
  int code = ExitCodes::kSuccess;
  std::string reason;
};

class TBatchRun;

// One host's run: its session, the play of the command file over it, the settle wait after the
// last piece, and the verdict. It never waits: its timer and its session's events move it on.
class THostRun : private TSessionLink {
 public:
  THostRun(TBatchRun& Batch, const THostEntry& Host);
  ~THostRun();
  THostRun(const THostRun&) = delete;
  THostRun& operator=(const THostRun&) = delete;

  // Opens the files the host's run records into; false when one cannot be opened (already said).
  bool OpenRecords();
  void Start();
  // Something that may end a wait happened (a signal, the host's end): look again soon.
  void WakeSoon();

 private:
  enum class TPhase { kPlaying, kSettling, kEnded };

  // TSessionLink
  std::string HostText() const override { return host_.text; }
  std::string CommandFileToPlay() const override;
  std::string DefaultPort() const override;
  void ConnectTo(const std::string& Host, const std::string& Port) override;
  bool SessionUp() const override { return engine_->IsConnected(); }
  void SendToSession(const std::string& Piece) override;
  void CloseSession(bool Gracefully) override;
  TRunMonitor::TPeer Peer() const override { return {engine_->PeerAddress(), engine_->PeerPort()}; }
  std::uint64_t UnsentWhenHostStoppedReading() const override {
    return engine_->UnsentWhenHostStoppedReading();
  }
  void RepliesArrived(const TReplyBlock& Lines) override;
  bool StopRequested() const override;
  void PromptMissed(const std::string& Piece) override;

  void Wake();
  void PlayEnded();
  TEnding Ending();
  TEnding Stopped();
  void Finish();
  void EndSession();
  THostResult Judge(const TEnding& Ending);
  std::string NoPromptText() const;
  void Say(const std::string& Message) const;

  TBatchRun& batch_;
  const THostEntry host_;
  std::unique_ptr<TTnCnx> engine_;
  TSessionDriver driver_{*this};
  TRunMonitor& monitor_ = driver_.Monitor();
  TScriptRun run_;
  TWakeTimer timer_;
  TAppendFile replyFile_;      // --output-dir: the host's reply lines
  std::string recordsFailed_;  // which of its records could not be opened or written
  TPhase phase_ = TPhase::kPlaying;
  std::uint32_t settleStart_ = 0;
  bool wakePosted_ = false;
  bool sessionStarted_ = false;  // a connect was started: a later error is the session's
  std::uint64_t replyLines_ = 0;
};

// The whole run: the host list, as many host runs at a time as --jobs allows, standard output,
// the signals, and at the end the summary, the table, the report and the exit code.
class TBatchRun {
 public:
  explicit TBatchRun(const TOptions& Options);
  int Execute();

  // For the host runs.
  const TOptions& Options() const { return options_; }
  bool ManyHosts() const { return hosts_.Many(); }
  int Signal() const { return signals_.Received(); }
  const TReplyChecks& Checks() const { return checks_; }
  const std::optional<TRegularExpression>& Prompt() const { return prompt_; }
  const std::shared_ptr<TTranscriptFile>& SharedTranscript() const { return sharedTranscript_; }
  TJUnitReport* Report() { return report_.get(); }
  void Output(const THostEntry& Host, const TReplyBlock& Lines);
  void Say(const THostEntry& Host, const std::string& Message);
  void HostEnded(const THostEntry& Host, THostResult Result);
  void FlushOutput();
  bool OutputFailed() const { return output_.Failed(); }

 private:
  int CheckFiles();
  int OpenRecords();
  void LimitJobsToOpenFiles();
  void StartNextHosts();
  void SignalReceived();
  void FlushOutputSoon();
  int Finish();

  const TOptions& options_;
  THostList hosts_;
  TReplyChecks checks_;  // the patterns, copied into each host's own checks
  std::optional<TRegularExpression> prompt_;
  TStandardOutput output_;
  TTerminationSignals signals_;
  std::shared_ptr<TTranscriptFile> sharedTranscript_;
  std::unique_ptr<TJUnitReport> report_;
  TBatchTable table_;
  std::vector<std::unique_ptr<THostRun>> running_;  // by position in the played list
  std::size_t nextHost_ = 0;
  std::size_t active_ = 0;
  std::size_t jobs_ = 1;
  bool flushPosted_ = false;
  int notStartedCode_ = ExitCodes::kSuccess;  // one host whose records could not be opened
};

// --- THostRun ---------------------------------------------------------------------------------

THostRun::THostRun(TBatchRun& Batch, const THostEntry& Host)
    : batch_(Batch),
      host_(Host),
      engine_(std::make_unique<TTnCnx>(nullptr)),
      run_(driver_, {Batch.Prompt().has_value(), Batch.Options().promptTimeout}) {
  const TOptions& options = batch_.Options();
  // --transcript is one file for the whole run, whose entries name their host when there are
  // many; with --output-dir each host also keeps a transcript of its own there.
  if (!host_.files.empty() && !options.transcript.empty()) {
    monitor_.SetTranscriptPath(host_.files + ".transcript");
  }
  if (batch_.SharedTranscript()) {
    monitor_.ShareTranscript(batch_.SharedTranscript(), batch_.ManyHosts() ? host_.text : "");
  }
  monitor_.SetTranscriptWriteError([this](const std::string& Reason) {
    Say("cannot write the transcript '" + monitor_.TranscriptPath() + "': " + Reason +
        "; it ends here");
  });
  monitor_.SetPrompt(batch_.Prompt());
  driver_.Checks() = batch_.Checks();
  if (TJUnitReport* report = batch_.Report()) {
    driver_.Checks().OnLineFailed = [this, report](const std::string& Failure) {
      report->Failure(host_.index, Failure);
    };
  }
  // The session component's settings, so that the host sees the same negotiation.
  engine_->SetLocation(kSessionLocation);
  engine_->OnDataAvailable = [this](TTnCnx*, const char* Buffer, std::int32_t Len) {
    driver_.DataAvailable(Buffer, Len);
    // With prompt pacing the prompt may have come.
    if (monitor_.PromptPacing() && monitor_.PromptSeen()) {
      WakeSoon();
    }
  };
  engine_->OnSessionConnected = [this](TTnCnx*, std::uint16_t Error) {
    driver_.SessionConnected(Error);
  };
  engine_->OnTryingNextAddress = [this](TTnCnx*, std::uint16_t) { driver_.TryingNextAddress(); };
  engine_->OnSessionClosed = [this](TTnCnx*, std::uint16_t) {
    driver_.SessionClosed();
    WakeSoon();
  };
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
  if (!host_.files.empty() && !replyFile_.Open(host_.files + ".log", true)) {
    Say("cannot write '" + host_.files + ".log': " + replyFile_.ErrorText());
    recordsFailed_ = "'" + host_.files + ".log' is missing";
    return false;
  }
  return true;
}

std::string THostRun::CommandFileToPlay() const {
  return *batch_.Options().file;
}

std::string THostRun::DefaultPort() const {
  return batch_.Options().port.value_or(kTelnetService);
}

void THostRun::Start() {
  if (TJUnitReport* report = batch_.Report()) {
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
      const auto settle = static_cast<std::uint32_t>(batch_.Options().settle.count());
      const std::uint32_t elapsed = GetTickCount() - settleStart_;
      if (StopRequested() || elapsed >= settle) {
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
  if (run_.Outcome() == TScriptRun::TOutcome::kPlayed && batch_.Signal() == 0) {
    phase_ = TPhase::kSettling;
    settleStart_ = GetTickCount();
    Wake();
    return;
  }
  Finish();
}

void THostRun::Finish() {
  phase_ = TPhase::kEnded;
  timer_.Stop();
  const TEnding ending = Ending();
  EndSession();
  batch_.FlushOutput();
  THostResult result = Judge(ending);
  result.sent = run_.PiecesSent();
  result.replyLines = replyLines_;
  if (TJUnitReport* report = batch_.Report()) {
    if (!ending.reason.empty()) {
      report->Error(host_.index, ending.reason);
    }
    if (result.judged) {
      for (const TReplyChecks::TExpectation& expectation : driver_.Checks().Expectations()) {
        report->Expectation(host_.index, expectation.pattern,
                            expectation.failure.empty()
                                ? std::nullopt
                                : std::optional<std::string>(expectation.failure));
      }
    }
    report->SuiteEnded(host_.index, GetTickCount());
  }
  batch_.HostEnded(host_, std::move(result));  // may destroy this run: nothing after it
}

TEnding THostRun::Ending() {
  switch (run_.Outcome()) {
    case TScriptRun::TOutcome::kError: {
      const std::string message = OneLine(run_.ErrorMessage());
      Say(message);
      if (!sessionStarted_) {
        return {ExitCodes::kNoSession, message};
      }
      return batch_.Signal() != 0 ? Stopped() : TEnding{ExitCodes::kHostClosed, message};
    }
    case TScriptRun::TOutcome::kNoSession:
      if (batch_.Signal() != 0) {
        return Stopped();
      }
      {
        const std::string reason = monitor_.ConnectFailure().empty()
                                       ? "not connected " +
                                             std::to_string(TScriptRun::kConnectWait.count()) +
                                             " ms after connecting"
                                       : monitor_.ConnectFailure();
        Say(reason);
        return {ExitCodes::kNoSession, reason};
      }
    case TScriptRun::TOutcome::kNoFile:
      Say("cannot read the command file '" + *batch_.Options().file + "'");
      return {ExitCodes::kNoInput, "cannot read the command file"};
    case TScriptRun::TOutcome::kStopped:
      return Stopped();
    case TScriptRun::TOutcome::kPlayed:
      break;
  }
  return batch_.Signal() != 0 ? Stopped() : TEnding{};
}

// The run stopped before its end: a termination signal, or the host ending the session.
TEnding THostRun::Stopped() {
  if (const int signal = batch_.Signal(); signal != 0) {
    return {ExitCodes::kSignalBase + signal, "interrupted by " + TTerminationSignals::Name(signal)};
  }
  const std::string reason = monitor_.HostEnding();
  Say(reason);
  return {ExitCodes::kHostClosed, reason};
}

// The session ends as the run does: at a signal the host sees a client that leaves (the end of the
// stream), and the transcript's last entry says why.
void THostRun::EndSession() {
  const int signal = batch_.Signal();
  driver_.Close(signal != 0);
  if (signal != 0) {
    monitor_.Interrupted(TTerminationSignals::Name(signal));
  }
}

// The verdict: the ending's own code, else that of the checks, else that of output that was lost.
// With no session (or no command file) nothing was judged: the error said it all.
THostResult THostRun::Judge(const TEnding& Ending) {
  THostResult result;
  result.code = Ending.code;
  if (Ending.code == ExitCodes::kNoSession || Ending.code == ExitCodes::kNoInput) {
    result.failures.push_back(Ending.reason);
    return result;
  }
  result.judged = true;
  std::vector<std::string> checks = driver_.Checks().Failures();
  if (run_.PromptTimeouts() > 0) {
    const std::int32_t more = run_.PromptTimeouts() - 1;
    checks.push_back(NoPromptText() + " after '" +
                     TTranscript::Shown(run_.FirstPieceWithoutPrompt()) + "'" +
                     (more > 0 ? " and " + std::to_string(more) + " more" : ""));
  }
  if (monitor_.PromptNotEvaluated().Any()) {
    checks.push_back("the prompt '" + *batch_.Options().prompt + "' " +
                     monitor_.PromptNotEvaluated().Description());
  }
  if (!Ending.reason.empty()) {
    result.failures.push_back(Ending.reason);
  }
  result.failures.insert(result.failures.end(), checks.begin(), checks.end());
  result.checkFailed = !checks.empty();
  if (batch_.OutputFailed()) {
    result.failures.push_back("write error on standard output");
    result.ioFailed = true;
  }
  if (monitor_.TranscriptWriteFailed()) {
    result.failures.push_back("the transcript '" + batch_.Options().transcript + "' is incomplete");
    result.ioFailed = true;
  }
  if (!recordsFailed_.empty()) {
    result.failures.push_back(recordsFailed_);
    result.ioFailed = true;
  }
  if (result.code == ExitCodes::kSuccess && !result.failures.empty()) {
    result.code = result.checkFailed ? ExitCodes::kCheckFailed : ExitCodes::kIoError;
  }
  return result;
}

// The host and port texts were checked with the options: a host is given, and a port is one.
void THostRun::ConnectTo(const std::string& Host, const std::string& Port) {
  engine_->SetHost(Host);
  engine_->SetPort(Port);
  engine_->Connect();
  sessionStarted_ = true;
}

void THostRun::SendToSession(const std::string& Piece) {
  if (TJUnitReport* report = batch_.Report()) {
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

void THostRun::RepliesArrived(const TReplyBlock& Lines) {
  replyLines_ += Lines.Count();
  batch_.Output(host_, Lines);
  if (TJUnitReport* report = batch_.Report()) {
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
      report->ReplyLine(host_.index, Lines.Line(i));
    }
  }
  if (replyFile_.IsOpen()) {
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
}

bool THostRun::StopRequested() const {
  return monitor_.HostClosed() || batch_.Signal() != 0;
}

void THostRun::PromptMissed(const std::string& /*Piece*/) {
  if (TJUnitReport* report = batch_.Report()) {
    report->Failure(host_.index, NoPromptText());
  }
}

std::string THostRun::NoPromptText() const {
  return "no prompt within " + std::to_string(batch_.Options().promptTimeout.count()) + " ms";
}

void THostRun::Say(const std::string& Message) const {
  batch_.Say(host_, Message);
}

// --- TBatchRun --------------------------------------------------------------------------------

TBatchRun::TBatchRun(const TOptions& Options) : options_(Options) {
  if (Options.prompt) {
    prompt_ = TRegularExpression(*Options.prompt);
  }
  for (const auto& pattern : Options.expect) {
    checks_.Expect(TRegularExpression(pattern));
  }
  for (const auto& pattern : Options.failOn) {
    checks_.FailOn(TRegularExpression(pattern));
  }
  signals_.OnReceived = [this](int) { SignalReceived(); };
}

int TBatchRun::Execute() {
  if (const int code = hosts_.Read(options_, [](const std::string& M) { Complain(M); });
      code != ExitCodes::kSuccess) {
    return code;
  }
  if (const int code = CheckFiles(); code != ExitCodes::kSuccess) {
    return code;
  }
  if (const int code = OpenRecords(); code != ExitCodes::kSuccess) {
    return code;
  }
  LimitJobsToOpenFiles();
  table_.Begin(hosts_.Played(), ManyHosts(), StandardErrorIsTerminal());
  running_.resize(hosts_.Played().size());
  // Everything happens inside the loop, so that the last host's end can always end it.
  PostToEventLoop([this] { StartNextHosts(); });
  RunEventLoop();
  return Finish();
}

// The files are checked before anything is sent: a run that could not record or play its file
// would only waste the modems' time.
int TBatchRun::CheckFiles() {
  const std::string& file = *options_.file;
  for (const std::string* record : {&options_.transcript, &options_.junit}) {
    if (!record->empty() && IsSameFile(*record, file)) {
      // Played while it grows, it would never end; overwritten, it would be lost.
      Complain("the " + std::string(record == &options_.junit ? "JUnit report" : "transcript") +
               " '" + *record + "' is the command file '" + file + "'");
      return ExitCodes::kUsage;
    }
  }
  if (!options_.junit.empty() && !options_.transcript.empty() &&
      (options_.junit == options_.transcript || IsSameFile(options_.junit, options_.transcript))) {
    Complain("the JUnit report '" + options_.junit + "' is the transcript");
    return ExitCodes::kUsage;
  }
  TTextFile probe;
  if (!probe.Open(file)) {
    Complain("cannot read the command file '" + file + "': " + probe.ErrorText());
    return ExitCodes::kNoInput;
  }
  return ExitCodes::kSuccess;
}

int TBatchRun::OpenRecords() {
  if (!options_.transcript.empty()) {
    sharedTranscript_ = std::make_shared<TTranscriptFile>();
    if (!sharedTranscript_->Open(options_.transcript)) {
      Complain("cannot open the transcript '" + options_.transcript +
               "' for appending: " + sharedTranscript_->ErrorText());
      return ExitCodes::kCannotCreate;
    }
    sharedTranscript_->OnWriteError = [this](const std::string& Reason) {
      table_.Say("cannot write the transcript '" + options_.transcript + "': " + Reason +
                 "; it ends here");
    };
  }
  if (!options_.outputDir.empty()) {
    if (std::string error; !MakeFolder(options_.outputDir, error)) {
      Complain("cannot make the folder '" + options_.outputDir + "': " + error);
      return ExitCodes::kCannotCreate;
    }
  }
  if (!options_.junit.empty()) {
    // A report that could not be put in place would only be found missing after the whole run.
    if (TReplacingFile probe; !probe.Open(options_.junit)) {
      Complain("cannot write the JUnit report '" + options_.junit + "': " + probe.ErrorText());
      return ExitCodes::kCannotCreate;
    }
    report_ = std::make_unique<TJUnitReport>();
    for (const THostEntry& host : hosts_.Played()) {
      report_->AddSuite(host.name, host.text);
    }
  }
  return ExitCodes::kSuccess;
}

// Each session takes a socket, the command file and its records; a --jobs the system cannot
// give descriptors for would fail hosts at random.
void TBatchRun::LimitJobsToOpenFiles() {
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), hosts_.Played().size());
  jobs_ = std::max<std::size_t>(wanted, 1);
  const std::uint64_t limit = RaiseOpenFileLimit();
  constexpr std::uint64_t kReserved = 64;  // standard streams, the event loop, the records
  const std::uint64_t perJob = 2 + (options_.outputDir.empty() ? 0 : 2);
  if (limit == 0 || limit >= kReserved + perJob * jobs_) {
    return;
  }
  const std::size_t possible =
      limit > kReserved + perJob ? static_cast<std::size_t>((limit - kReserved) / perJob) : 1;
  Complain("--jobs lowered to " + std::to_string(possible) + ": the system allows " +
           std::to_string(limit) + " open files");
  jobs_ = possible;
}

void TBatchRun::StartNextHosts() {
  while (active_ < jobs_ && nextHost_ < hosts_.Played().size() && Signal() == 0) {
    const std::size_t index = nextHost_++;
    auto run = std::make_unique<THostRun>(*this, hosts_.Played()[index]);
    THostRun& host = *run;
    running_[index] = std::move(run);
    ++active_;
    // One host alone stops before anything is sent when its --output-dir files cannot be opened;
    // one of many is played all the same, and fails for it.
    if (!host.OpenRecords() && !ManyHosts()) {
      notStartedCode_ = ExitCodes::kCannotCreate;
      QuitEventLoop();
      return;
    }
    host.Start();
  }
  if (active_ == 0) {
    QuitEventLoop();
  }
}

void TBatchRun::HostEnded(const THostEntry& Host, THostResult Result) {
  table_.Add(Host, std::move(Result));
  --active_;
  // The run is gone once the event that ended it is over.
  const std::size_t index = Host.index;
  PostToEventLoop([this, index] {
    running_[index].reset();
    StartNextHosts();
  });
}

void TBatchRun::SignalReceived() {
  for (const auto& run : running_) {
    if (run) {
      run->WakeSoon();
    }
  }
}

void TBatchRun::Output(const THostEntry& Host, const TReplyBlock& Lines) {
  const std::string prefix = ManyHosts() ? Host.text + ": " : "";
  for (std::size_t i = 0; i < Lines.Count(); ++i) {
    output_.AddLine(Lines.Line(i), prefix);
  }
  // Lines leave in one write per pass of the event loop (a flood's reads come several to a
  // pass), or at once when many have collected.
  if (output_.PendingBytes() >= kOutputChunk) {
    FlushOutput();
  } else {
    FlushOutputSoon();
  }
}

void TBatchRun::FlushOutputSoon() {
  if (flushPosted_ || output_.PendingBytes() == 0) {
    return;
  }
  flushPosted_ = true;
  PostToEventLoop([this] {
    flushPosted_ = false;
    FlushOutput();
  });
}

// The first write that fails is reported at once; the run goes on, and its outcome says so.
void TBatchRun::FlushOutput() {
  const bool failedBefore = output_.Failed();
  if (!output_.Flush() && !failedBefore) {
    table_.Say("write error: " + output_.ErrorText());
  }
}

void TBatchRun::Say(const THostEntry& Host, const std::string& Message) {
  table_.Say(ManyHosts() ? Host.text + ": " + Message : Message);
}

int TBatchRun::Finish() {
  FlushOutput();
  if (notStartedCode_ != ExitCodes::kSuccess) {
    return notStartedCode_;
  }
  // Hosts the run never reached, or left when a signal came.
  if (report_) {
    for (const THostEntry& host : hosts_.Played()) {
      if (!table_.Ended(host.index)) {
        report_->Error(host.index, "interrupted");
      }
    }
  }
  bool reportFailed = false;
  if (report_ && !report_->Write(options_.junit)) {
    Complain("cannot write the JUnit report '" + options_.junit + "': " + report_->ErrorText());
    reportFailed = true;
  }
  return table_.End(Signal(), output_.Failed(), reportFailed);
}

}  // namespace

int RunBatch(const TOptions& Options, int& Argc, char** Argv) {
  TConsoleApplication application(Argc, Argv);
  TBatchRun run(Options);
  return run.Execute();
}
