#include "Batch.h"

#include <cstdio>
#include <memory>

#include "Checks.h"
#include "ConsoleApplication.h"
#include "EventLoop.h"
#include "Exception.h"
#include "OutputFiles.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "SessionDriver.h"
#include "System.h"
#include "TerminationSignals.h"
#include "TextFile.h"
#include "TnCnx.h"

namespace {

void Complain(const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, Message.c_str());
}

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

// How a run ended before its checks are judged: the exit code it calls for, and why (empty when
// the file was played to its end).
struct TEnding {
  int code = ExitCodes::kSuccess;
  std::string reason;
};

class TBatchRun : private TSessionLink {
 public:
  explicit TBatchRun(const TOptions& Options);
  int Execute();

 private:
  // TSessionLink
  std::string HostText() const override { return *options_.host; }
  std::string DefaultPort() const override { return options_.port.value_or(kTelnetService); }
  void ConnectTo(const std::string& Host, const std::string& Port) override;
  bool SessionUp() const override { return engine_->IsConnected(); }
  void SendToSession(const std::string& Piece) override { engine_->SendStr(Piece); }
  void CloseSession(bool Gracefully) override;
  TRunMonitor::TPeer Peer() const override { return {engine_->PeerAddress(), engine_->PeerPort()}; }
  std::uint64_t UnsentWhenHostStoppedReading() const override {
    return engine_->UnsentWhenHostStoppedReading();
  }
  void RepliesArrived(const TReplyBlock& Lines) override;
  bool StopRequested() const override {
    return driver_.Monitor().HostClosed() || signals_.Received() != 0;
  }

  int CheckFiles();
  void FlushOutput();
  TEnding Play(TSessionDriver::TPlay& Played);
  TEnding Stopped();
  void EndSession();
  int Judge(const TSessionDriver::TPlay& Played, const TEnding& Ending);

  const TOptions& options_;
  std::unique_ptr<TTnCnx> engine_;
  TSessionDriver driver_{*this};
  TRunMonitor& monitor_ = driver_.Monitor();
  TStandardOutput output_;
  TTerminationSignals signals_;
  bool sessionStarted_ = false;  // a connect was started: a later error is the session's
  bool flushPosted_ = false;
};

TBatchRun::TBatchRun(const TOptions& Options)
    : options_(Options), engine_(std::make_unique<TTnCnx>(nullptr)) {
  monitor_.SetTranscriptPath(Options.transcript);
  monitor_.SetTranscriptWriteError([this](const std::string& Reason) {
    Complain("cannot write the transcript '" + options_.transcript + "': " + Reason +
             "; it ends here");
  });
  if (Options.prompt) {
    monitor_.SetPrompt(TRegularExpression(*Options.prompt));
  }
  for (const auto& pattern : Options.expect) {
    driver_.Checks().Expect(TRegularExpression(pattern));
  }
  for (const auto& pattern : Options.failOn) {
    driver_.Checks().FailOn(TRegularExpression(pattern));
  }
  // The session component's settings, so that the host sees the same negotiation.
  engine_->SetLocation(kSessionLocation);
  engine_->OnDataAvailable = [this](TTnCnx*, const char* Buffer, std::int32_t Len) {
    driver_.DataAvailable(Buffer, Len);
  };
  engine_->OnSessionConnected = [this](TTnCnx*, std::uint16_t Error) {
    driver_.SessionConnected(Error);
  };
  engine_->OnTryingNextAddress = [this](TTnCnx*, std::uint16_t) { driver_.TryingNextAddress(); };
  engine_->OnSessionClosed = [this](TTnCnx*, std::uint16_t) { driver_.SessionClosed(); };
}

int TBatchRun::Execute() {
  if (const int code = CheckFiles(); code != ExitCodes::kSuccess) {
    return code;
  }
  TSessionDriver::TPlay played;
  const TEnding ending = Play(played);
  EndSession();
  // With no session nothing was judged: the error said it all.
  if (ending.code == ExitCodes::kNoSession || ending.code == ExitCodes::kNoInput) {
    return ending.code;
  }
  return Judge(played, ending);
}

// The files are checked before anything is sent: a run that could not record or play its file
// would only waste the modem's time.
int TBatchRun::CheckFiles() {
  const std::string& file = *options_.file;
  if (!options_.transcript.empty() && IsSameFile(options_.transcript, file)) {
    // Played while it grows, it would never end.
    Complain("the transcript '" + options_.transcript + "' is the command file '" + file + "'");
    return ExitCodes::kUsage;
  }
  TTextFile probe;
  if (!probe.Open(file)) {
    Complain("cannot read the command file '" + file + "': " + probe.ErrorText());
    return ExitCodes::kNoInput;
  }
  probe.Close();
  if (!monitor_.OpenTranscript()) {
    Complain("cannot open the transcript '" + options_.transcript +
             "' for appending: " + monitor_.TranscriptErrorText());
    return ExitCodes::kCannotCreate;
  }
  return ExitCodes::kSuccess;
}

TEnding TBatchRun::Play(TSessionDriver::TPlay& Played) {
  try {
    Played = driver_.Play(*options_.file, {monitor_.PromptPacing(), options_.promptTimeout});
  } catch (const Exception& Error) {
    const std::string message = OneLine(Error.Message());
    Complain(message);
    if (!sessionStarted_) {
      return {ExitCodes::kNoSession, message};
    }
    return signals_.Received() != 0 ? Stopped() : TEnding{ExitCodes::kHostClosed, message};
  }
  switch (Played.outcome) {
    case TScriptRun::TOutcome::kNoSession:
      if (signals_.Received() != 0) {
        return Stopped();
      }
      Complain(monitor_.ConnectFailure().empty()
                   ? "not connected " + std::to_string(TScriptRun::kConnectWait.count()) +
                         " ms after connecting"
                   : monitor_.ConnectFailure());
      return {ExitCodes::kNoSession, {}};
    case TScriptRun::TOutcome::kNoFile:
      Complain("cannot read the command file '" + *options_.file + "'");
      return {ExitCodes::kNoInput, {}};
    case TScriptRun::TOutcome::kStopped:
      return Stopped();
    case TScriptRun::TOutcome::kPlayed:
      break;
  }
  ResponsiveWait(options_.settle, [this] { return StopRequested(); });
  return signals_.Received() != 0 ? Stopped() : TEnding{};
}

// The run stopped before its end: a termination signal, or the host ending the session.
TEnding TBatchRun::Stopped() {
  if (const int signal = signals_.Received(); signal != 0) {
    return {ExitCodes::kSignalBase + signal, "interrupted by " + TTerminationSignals::Name(signal)};
  }
  const std::string reason = monitor_.HostEnding();
  Complain(reason);
  return {ExitCodes::kHostClosed, reason};
}

// The session ends as the run does: at a signal the host sees a client that leaves (the end of the
// stream), and the transcript's last entry says why.
void TBatchRun::EndSession() {
  const int signal = signals_.Received();
  driver_.Close(signal != 0);
  if (signal != 0) {
    monitor_.Interrupted(TTerminationSignals::Name(signal));
  }
  FlushOutput();
}

// The summary line on standard error, and the exit code: the ending's own, else that of the
// checks, else that of output that was lost.
int TBatchRun::Judge(const TSessionDriver::TPlay& Played, const TEnding& Ending) {
  std::vector<std::string> checks = driver_.Checks().Failures();
  if (Played.promptTimeouts > 0) {
    checks.push_back("no prompt within " + std::to_string(options_.promptTimeout.count()) +
                     " ms after '" + TTranscript::Shown(Played.firstPieceWithoutPrompt) + "'" +
                     (Played.promptTimeouts > 1
                          ? " and " + std::to_string(Played.promptTimeouts - 1) + " more"
                          : ""));
  }
  if (monitor_.PromptNotEvaluated().Any()) {
    checks.push_back("the prompt '" + *options_.prompt + "' " +
                     monitor_.PromptNotEvaluated().Description());
  }
  std::vector<std::string> failures;
  if (!Ending.reason.empty()) {
    failures.push_back(Ending.reason);
  }
  failures.insert(failures.end(), checks.begin(), checks.end());
  if (output_.Failed()) {
    failures.push_back("write error on standard output");
  }
  if (monitor_.TranscriptWriteFailed()) {
    failures.push_back("the transcript '" + options_.transcript + "' is incomplete");
  }
  if (failures.empty()) {
    std::fputs("PASS\n", stderr);
    return ExitCodes::kSuccess;
  }
  std::string summary = "FAIL:";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    summary += (i == 0 ? " " : "; ") + failures[i];
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  if (Ending.code != ExitCodes::kSuccess) {
    return Ending.code;
  }
  return checks.empty() ? ExitCodes::kIoError : ExitCodes::kCheckFailed;
}

// The host and port texts were checked with the options: a host is given, and a port is one.
void TBatchRun::ConnectTo(const std::string& Host, const std::string& Port) {
  engine_->SetHost(Host);
  engine_->SetPort(Port);
  engine_->Connect();
  sessionStarted_ = true;
}

void TBatchRun::CloseSession(bool Gracefully) {
  if (Gracefully) {
    engine_->CloseGracefully();
  } else {
    engine_->Close();
  }
}

void TBatchRun::RepliesArrived(const TReplyBlock& Lines) {
  for (std::size_t i = 0; i < Lines.Count(); ++i) {
    output_.AddLine(Lines.Line(i));
  }
  // Lines leave in one write per pass of the event loop (a flood's reads come several to a
  // pass), or at once when many have collected.
  if (output_.PendingBytes() >= kOutputChunk) {
    FlushOutput();
  } else if (!flushPosted_ && output_.PendingBytes() > 0) {
    flushPosted_ = true;
    PostToEventLoop([this] {
      flushPosted_ = false;
      FlushOutput();
    });
  }
}

// The first write that fails is reported at once; the run goes on, and its outcome says so.
void TBatchRun::FlushOutput() {
  const bool failedBefore = output_.Failed();
  if (!output_.Flush() && !failedBefore) {
    Complain("write error: " + output_.ErrorText());
  }
}

}  // namespace

int RunBatch(const TOptions& Options, int& Argc, char** Argv) {
  TConsoleApplication application(Argc, Argv);
  TBatchRun run(Options);
  return run.Execute();
}
