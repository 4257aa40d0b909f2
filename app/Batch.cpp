#include "Batch.h"

#include <cstdio>
#include <memory>

#include "Checks.h"
#include "ConsoleApplication.h"
#include "EventLoop.h"
#include "Exception.h"
#include "Forms.h"
#include "HostPort.h"
#include "OutputFiles.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "TextFile.h"
#include "TnCnx.h"

namespace {

void Complain(const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, Message.c_str());
}

// An error as the window's error display shows it, on one line.
std::string OneLine(const std::string& Message) {
  std::string text = TApplication::ErrorDisplayText(Message);
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
    text.replace(at, 2, ": ");
  }
  return text;
}

// Standard output collects at most this much before it is written.
constexpr std::size_t kOutputChunk = 64 * 1024;

class TBatchRun : private TScriptRun::TTarget {
 public:
  explicit TBatchRun(const TOptions& Options);
  int Execute();

 private:
  // TScriptRun::TTarget
  void Connect() override;
  bool IsConnected() const override { return engine_->IsConnected(); }
  void Send(const std::string& Piece) override;
  bool StopRequested() const override { return monitor_.HostClosed(); }
  bool PromptSeen() const override { return monitor_.PromptSeen(); }

  void DataAvailable(const char* Buffer, std::int32_t Len);
  int Play();
  int Judge(const TScriptRun& Run);

  const TOptions& options_;
  std::unique_ptr<TTnCnx> engine_;
  TRunMonitor monitor_;
  TReplyLines replyLines_;
  TReplyBlock replyBlock_;  // the lines of the latest block; its buffers serve the next
  TReplyChecks checks_;
  TStandardOutput output_;
  bool sessionStarted_ = false;  // Connect returned: a later error is the session's
  bool flushPosted_ = false;
};

TBatchRun::TBatchRun(const TOptions& Options)
    : options_(Options), engine_(std::make_unique<TTnCnx>(nullptr)) {
  monitor_.SetTranscriptPath(Options.transcript);
  if (Options.prompt) {
    monitor_.SetPrompt(TRegularExpression(*Options.prompt));
  }
  for (const auto& pattern : Options.expect) {
    checks_.Expect(TRegularExpression(pattern));
  }
  for (const auto& pattern : Options.failOn) {
    checks_.FailOn(TRegularExpression(pattern));
  }
  // The session component's settings, so that the host sees the same negotiation.
  engine_->SetLocation("TNCNX");
  engine_->OnDataAvailable = [this](TTnCnx*, const char* Buffer, std::int32_t Len) {
    DataAvailable(Buffer, Len);
  };
  engine_->OnSessionConnected = [this](TTnCnx*, std::uint16_t Error) {
    monitor_.SessionConnected(Error);
  };
  engine_->OnTryingNextAddress = [this](TTnCnx*, std::uint16_t) {
    monitor_.TryingAddress(engine_->PeerAddress());
  };
  engine_->OnSessionClosed = [this](TTnCnx*, std::uint16_t) { monitor_.SessionClosed(); };
}

int TBatchRun::Execute() {
  TTextFile probe;
  if (!probe.Open(*options_.file)) {
    Complain("cannot read the command file '" + *options_.file + "'");
    return ExitCodes::kNoInput;
  }
  probe.Close();
  if (!monitor_.OpenTranscript()) {
    Complain("cannot open the transcript '" + options_.transcript + "' for appending");
    return ExitCodes::kCannotCreate;
  }
  const int code = Play();
  monitor_.Close([this] { engine_->Close(); });
  output_.Flush();
  return code;
}

int TBatchRun::Play() {
  TScriptRun run(*this, {monitor_.PromptPacing(), options_.promptTimeout});
  TScriptRun::TOutcome outcome;
  try {
    outcome = run.Play(*options_.file);
  } catch (const Exception& Error) {
    monitor_.Error(Error.Message());
    Complain(OneLine(Error.Message()));
    return sessionStarted_ ? ExitCodes::kHostClosed : ExitCodes::kNoSession;
  }
  switch (outcome) {
    case TScriptRun::TOutcome::kNoSession:
      Complain(monitor_.ConnectFailure().empty()
                   ? "not connected " + std::to_string(TScriptRun::kConnectWait.count()) +
                         " ms after connecting"
                   : monitor_.ConnectFailure());
      return ExitCodes::kNoSession;
    case TScriptRun::TOutcome::kNoFile:
      Complain("cannot read the command file '" + *options_.file + "'");
      return ExitCodes::kNoInput;
    case TScriptRun::TOutcome::kStopped:
      Complain("the host closed the session before the file was played");
      Judge(run);
      return ExitCodes::kHostClosed;
    case TScriptRun::TOutcome::kPlayed:
      break;
  }
  ResponsiveWait(options_.settle, [this] { return monitor_.HostClosed(); });
  return Judge(run);
}

// The summary line on standard error; the exit code of the checks.
int TBatchRun::Judge(const TScriptRun& Run) {
  std::vector<std::string> failures = checks_.Failures();
  if (Run.PromptTimeouts() > 0) {
    failures.push_back("no prompt within " + std::to_string(options_.promptTimeout.count()) +
                       " ms after '" + TTranscript::Shown(Run.FirstPieceWithoutPrompt()) + "'" +
                       (Run.PromptTimeouts() > 1
                            ? " and " + std::to_string(Run.PromptTimeouts() - 1) + " more"
                            : ""));
  }
  output_.Flush();
  if (failures.empty()) {
    std::fputs("PASS\n", stderr);
    return ExitCodes::kSuccess;
  }
  std::string summary = "FAIL:";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    summary += (i == 0 ? " " : "; ") + failures[i];
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  return ExitCodes::kCheckFailed;
}

// The host and port texts were checked with the options: a host is given, and a port is one.
void TBatchRun::Connect() {
  const THostPort target = SplitHostPort(*options_.host);
  const std::string port = !target.Port.empty() ? target.Port : options_.port.value_or("telnet");
  engine_->SetHost(target.Host);
  engine_->SetPort(port);
  monitor_.Connect(
      target.Host, [this] { engine_->Connect(); },
      [this] {
        return TRunMonitor::TPeer{engine_->PeerAddress(), engine_->PeerPort()};
      });
  sessionStarted_ = true;
}

void TBatchRun::Send(const std::string& Piece) {
  engine_->SendStr(Piece);
  monitor_.PieceSent(Piece);
}

void TBatchRun::DataAvailable(const char* Buffer, std::int32_t Len) {
  replyLines_.Add(Buffer, Len, replyBlock_);
  for (std::size_t i = 0; i < replyBlock_.Count(); ++i) {
    const std::string_view line = replyBlock_.Line(i);
    output_.AddLine(line);
    checks_.Line(line);
  }
  monitor_.ReplyLines(replyBlock_);
  // Lines leave in one write per pass of the event loop (a flood's reads come several to a
  // pass), or at once when many have collected.
  if (output_.PendingBytes() >= kOutputChunk) {
    output_.Flush();
  } else if (!flushPosted_ && output_.PendingBytes() > 0) {
    flushPosted_ = true;
    PostToEventLoop([this] {
      flushPosted_ = false;
      output_.Flush();
    });
  }
  monitor_.BlockEnded(replyLines_.Pending());
}

}  // namespace

int RunBatch(const TOptions& Options, int& Argc, char** Argv) {
  TConsoleApplication application(Argc, Argv);
  TBatchRun run(Options);
  return run.Execute();
}
