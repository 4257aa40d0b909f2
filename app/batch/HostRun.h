#pragma once
// THostRun: one host's run in batch mode. It opens a session to the host, plays the command file
// over it (TScriptRun through a TSessionDriver), collects the replies for --settle ms after the
// last piece, and hands the host's result to its owner. It never waits: its timer and its
// session's events move it on, so any number of them share one event loop.
//
// A test script is played step by step, with the variables of the host's hosts-file line under
// those of --var. Its steps say when they are over, so a script whose steps all passed has its
// answers already: the run ends then, and waits --settle ms only when --settle asks for it.
//
// What it needs of the batch it belongs to is THostRunSettings (the same for every host) and
// THostRunOwner (the run's standard output and error, the signals, where results go): a test can
// run one host with an owner of its own.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Checks.h"
#include "EventLoop.h"
#include "HostList.h"
#include "OutputFiles.h"
#include "RegularExpression.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "SessionDriver.h"
#include "Transcript.h"
#include "Verdict.h"

class TJUnitReport;
class TTnCnx;

// What every host's run of one batch shares.
struct THostRunSettings {
  std::string commandFile;
  // The command file's pieces, read once at the start so that every host gets the same lines;
  // without them each host's run reads commandFile itself.
  std::optional<TScriptRun::TPieces> commandPieces;
  // A test script, read and checked once at the start: every host plays its steps.
  std::shared_ptr<const TTestScript> script;
  std::map<std::string, std::string> variables;  // --var
  std::string defaultPort;                       // the port of a host text that names none
  std::chrono::milliseconds settle{1000};
  std::optional<std::string> promptText;  // --prompt, as given
  std::optional<TRegularExpression> prompt;
  std::chrono::milliseconds promptTimeout{5000};
  std::chrono::milliseconds connectTimeout{TScriptRun::kConnectWait};  // --connect-timeout
  TReplyChecks checks;         // copied into each host's own checks
  std::string transcriptPath;  // --transcript; with --output-dir each host also keeps its own
  std::shared_ptr<TTranscriptFile> sharedTranscript;  // --transcript, open for the whole run
  bool manyHosts = false;          // the shared transcript's entries name their host
  TJUnitReport* report = nullptr;  // --junit
};

// The batch a host's run belongs to.
class THostRunOwner {
 public:
  // The termination signal received, 0 for none.
  virtual int Signal() const = 0;
  // Reply lines for standard output, and a flush of what has collected there.
  virtual void Output(const THostEntry& Host, const TReplyBlock& Lines) = 0;
  virtual void FlushOutput() = 0;
  // A message about Host on standard error.
  virtual void Say(const THostEntry& Host, const std::string& Message) = 0;
  // Host's run has ended with Result. The owner may destroy the run once this event is over.
  virtual void HostEnded(const THostEntry& Host, THostResult Result) = 0;

 protected:
  ~THostRunOwner() = default;
};

class THostRun : private TSessionLink {
 public:
  THostRun(const THostRunSettings& Settings, THostRunOwner& Owner, const THostEntry& Host);
  ~THostRun();
  THostRun(const THostRun&) = delete;
  THostRun& operator=(const THostRun&) = delete;

  // Opens the files the host's run records into; false when one cannot be opened (already said).
  bool OpenRecords();
  void Start();
  // Something that may end a wait happened (a signal, the host's end): look again soon.
  void WakeSoon();
  // Stops or restarts reading from the host (its replies wait in the network meanwhile), while
  // standard output's reader catches up. Its waits go on, and so do its sends (a send the system
  // cannot take at once waits with the reading).
  void HoldReading(bool Hold);

 private:
  enum class TPhase { kPlaying, kSettling, kEnded };

  // TSessionLink
  std::string HostText() const override { return host_.text; }
  std::string CommandFileToPlay() const override { return settings_.commandFile; }
  const TScriptRun::TPieces* CommandPiecesToPlay() const override {
    return settings_.commandPieces ? &*settings_.commandPieces : nullptr;
  }
  std::string DefaultPort() const override { return settings_.defaultPort; }
  void ConnectTo(const std::string& Host, const std::string& Port) override;
  bool SessionUp() const override;
  void SendToSession(const std::string& Piece) override;
  void CloseSession(bool Gracefully) override;
  TRunMonitor::TPeer Peer() const override;
  std::uint64_t UnsentWhenHostStoppedReading() const override;
  void RepliesArrived(const TReplyBlock& Lines) override;
  bool StopRequested() const override;
  void PromptMissed(const std::string& Piece) override;
  bool LookingUp() const override;
  std::string LookupFailure() const override;
  const TTestScript* CommandScriptToPlay() const override { return settings_.script.get(); }
  const std::map<std::string, std::string>& ScriptVariables() const override { return variables_; }
  bool WantsSteps() const override { return settings_.report != nullptr; }
  void StepStarted(const TStepReport& Step) override;
  void StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                 std::uint32_t Ms, bool Retrying) override;
  void StepSkipped(const TStepReport& Step) override;
  void VariableCaptured(const std::string& Name, const std::string& Value) override;
  void Said(const std::string& Text) override;

  void Wake();
  void PlayEnded();
  void Finish();
  void EndSession();
  THostEvents Events() const;
  THostFindings Findings() const;
  void Report(const TEnding& Ending);
  void WriteReplyFile(const TReplyBlock& Lines);
  std::uint32_t SettleTime() const;
  void Say(const std::string& Message) const { owner_.Say(host_, Message); }
  void Trace(std::string_view Line) const;

  const THostRunSettings& settings_;
  THostRunOwner& owner_;
  const THostEntry host_;
  const std::map<std::string, std::string> variables_;  // the hosts-file line's, under --var
  std::unique_ptr<TTnCnx> engine_;
  TSessionDriver driver_{*this};
  TRunMonitor& monitor_ = driver_.Monitor();
  TScriptRun run_;
  TWakeTimer timer_;
  TAppendFile replyFile_;      // --output-dir: the host's reply lines
  std::string recordsFailed_;  // which of its records could not be opened or written
  TPhase phase_ = TPhase::kPlaying;
  std::uint32_t settleStart_ = 0;
  // A test script that passed on a line not ended yet waits for that line's end: until a reply
  // line completes after this many.
  std::optional<std::uint64_t> lineEndAfter_;
  bool wakePosted_ = false;
  bool sessionStarted_ = false;  // a connect was started: a later error is the session's
  bool connectReset_ = false;    // the connect's outcome was the host's reset
  std::uint64_t replyLines_ = 0;
  std::int32_t reportedStep_ = 0;  // the script line of the step the report's current case is
};
