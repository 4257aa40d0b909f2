#pragma once
// TSessionDriver: what the window and batch mode both do with a session, so that each rule has
// one home. It is what a run (TScriptRun) plays a command file over: it connects to the host and
// port the host text names, sends and records each piece, cleans what the host sends into reply
// lines and hands them to the run monitor, the checks and its owner, and ends the session.
//
// The owner provides the session component through TSessionLink and routes the component's
// events to SessionConnected, TryingNextAddress, DataAvailable and SessionClosed. What it adds is
// its own: the window its log, focus rule and error display; batch mode its standard output and
// summary.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Checks.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "SecretMask.h"
#include "StepPlayer.h"

// The owner's side of a session: its session component, and its use of the reply lines.
class TSessionLink {
 public:
  // The host text as the operator gave it (Modem IP, --host): read once at each connect.
  virtual std::string HostText() const = 0;
  // The command file a run plays, read when its connect wait ends.
  virtual std::string CommandFileToPlay() const = 0;
  // Its pieces, when the owner read them before the run (null: the run reads the file).
  virtual const TScriptRun::TPieces* CommandPiecesToPlay() const { return nullptr; }
  // The port to use when the host text names none.
  virtual std::string DefaultPort() const = 0;
  // Points the component at Host and Port for this connection and starts it. May raise.
  virtual void ConnectTo(const std::string& Host, const std::string& Port) = 0;
  virtual bool SessionUp() const = 0;
  virtual void SendToSession(const std::string& Piece) = 0;
  // Ends the session: with the end of the stream when Gracefully, otherwise with a reset.
  virtual void CloseSession(bool Gracefully) = 0;
  // Where the latest connect went, and what it left unsent if its host stopped reading.
  virtual TRunMonitor::TPeer Peer() const = 0;
  virtual std::uint64_t UnsentWhenHostStoppedReading() const = 0;
  // The lines a received block completed, for the owner's own use; called before the monitor
  // records them.
  virtual void RepliesArrived(const TReplyBlock& Lines) = 0;
  // The owner wants no further piece sent.
  virtual bool StopRequested() const = 0;
  // With prompt pacing: the prompt did not come in time after Piece.
  virtual void PromptMissed(const std::string& /*Piece*/) {}
  // A component that looks host names up in the background: the lookup still runs, and the text
  // of the error that ended it (empty while none did).
  virtual bool LookingUp() const { return false; }
  virtual std::string LookupFailure() const { return {}; }

  // A test script the owner read and checked before the run (null: none, or the run reads it).
  virtual const TTestScript* CommandScriptToPlay() const { return nullptr; }
  // The variables a test script gets from outside: --var, and the hosts-file line's.
  virtual const std::map<std::string, std::string>& ScriptVariables() const;
  // A test script's steps as they are played, for the owner's own reports (the transcript has
  // them already), when WantsSteps. Texts are masked.
  virtual bool WantsSteps() const { return false; }
  virtual void StepStarted(const TStepReport& /*Step*/) {}
  virtual void StepEnded(const TStepReport& /*Step*/, TStepFailure /*Failure*/,
                         const std::string& /*Message*/, std::uint32_t /*Ms*/, bool /*Retrying*/) {}
  virtual void StepSkipped(const TStepReport& /*Step*/) {}
  virtual void VariableCaptured(const std::string& /*Name*/, const std::string& /*Value*/) {}
  virtual void Said(const std::string& /*Text*/) {}

 protected:
  ~TSessionLink() = default;
};

class TSessionDriver : public TScriptRun::TTarget, private TStepTarget {
 public:
  explicit TSessionDriver(TSessionLink& Link) : link_(Link) { monitor_.SetSecrets(&secrets_); }
  TSessionDriver(const TSessionDriver&) = delete;
  TSessionDriver& operator=(const TSessionDriver&) = delete;

  TRunMonitor& Monitor() { return monitor_; }
  const TRunMonitor& Monitor() const { return monitor_; }
  TReplyChecks& Checks() { return checks_; }
  const TReplyChecks& Checks() const { return checks_; }

  // Ends the session, as the utility's own close (not the host's).
  void Close(bool Gracefully = false);

  // The session component's events.
  void SessionConnected(std::uint16_t Error) { monitor_.SessionConnected(Error); }
  void TryingNextAddress() { monitor_.TryingAddress(link_.Peer().address); }
  void SessionClosed() { monitor_.SessionClosed(link_.UnsentWhenHostStoppedReading()); }
  // The background lookup ended: the connect has started (Error 0), or it could not.
  void LookupDone(std::uint16_t Error);
  void DataAvailable(const char* Buffer, std::int32_t Len);
  // The latest block moved a test script's step on (it passed or failed): its run is due.
  bool StepsDue() const { return stepsDue_; }

  // TScriptRun::TTarget: any number of runs may play over one driver (a RUN pressed during a
  // run). An error raised by the connect or a send is recorded in the transcript and passed on.
  void Connect() override;
  bool IsConnected() const override { return link_.SessionUp(); }
  std::string CommandFilePath() const override { return link_.CommandFileToPlay(); }
  const TScriptRun::TPieces* CommandPieces() const override { return link_.CommandPiecesToPlay(); }
  void Send(const std::string& Piece) override;
  bool StopRequested() const override { return link_.StopRequested(); }
  bool PromptSeen() const override { return monitor_.PromptSeen(); }
  void PromptMissed(const std::string& Piece) override { link_.PromptMissed(Piece); }
  std::uint32_t Now() const override;
  bool LookingUp() const override { return link_.LookingUp(); }
  std::string LookupFailure() const override { return link_.LookupFailure(); }
  bool ConnectFailed() const override { return monitor_.ConnectFailed(); }
  const TTestScript* CommandScript() const override { return link_.CommandScriptToPlay(); }
  TStepTarget* StepTarget() override { return this; }

 private:
  // TStepTarget
  TStepPlayer* WatchReplies(TStepPlayer* Player) override;
  const std::string& UnfinishedReply() const override { return replyLines_.Pending(); }
  bool HostEnded() const override { return monitor_.HostClosed(); }
  const std::map<std::string, std::string>& OutsideVariables() const override {
    return link_.ScriptVariables();
  }
  TSecretMask& Secrets() override { return secrets_; }
  void StepStarted(const TStepReport& Step) override;
  void StepMatched(const TStepReport& Step, const std::string& Pattern, const std::string& Line,
                   std::uint32_t Ms) override;
  void VariableCaptured(const std::string& Name, const std::string& Value) override;
  void StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                 std::uint32_t Ms, bool Retrying) override;
  void StepSkipped(const TStepReport& Step) override;
  void Said(const std::string& Text) override;

  const TReplyBlock& Masked(const TReplyBlock& Lines);
  bool Telling() const;
  void Tell(std::function<void()> StepEvent);

  template <typename F>
  void RecordingErrors(F&& Action);

  TSessionLink& link_;
  TRunMonitor monitor_;
  TReplyChecks checks_;
  TReplyLines replyLines_;
  TReplyBlock replyBlock_;           // the lines of the latest block; its buffers serve the next
  TReplyBlock maskedBlock_;          // the same, with the secrets masked
  TStepPlayer* watching_ = nullptr;  // the player that takes the reply lines
  bool stepsDue_ = false;
  bool inBlock_ = false;                           // the player is taking a block
  std::vector<std::function<void()>> blockSteps_;  // what it told of its steps meanwhile
  TSecretMask secrets_;
};
