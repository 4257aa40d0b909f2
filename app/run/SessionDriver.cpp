#include "SessionDriver.h"

#include "Exception.h"
#include "HostText.h"
#include "System.h"

void TSessionDriver::Close(bool Gracefully) {
  monitor_.Close([this, Gracefully] { link_.CloseSession(Gracefully); });
}

// The host text is read once, here: typing into Modem IP changes only later runs. A text that
// names no host makes no connection, and a session still open stays.
void TSessionDriver::Connect() {
  const THostPort target = SplitHostPort(link_.HostText());
  if (target.Host.empty()) {
    return;
  }
  const std::string port = target.Port.empty() ? link_.DefaultPort() : target.Port;
  RecordingErrors([&] {
    monitor_.Connect(
        target.Host, [&] { link_.ConnectTo(target.Host, port); }, [this] { return link_.Peer(); },
        [this] { return link_.LookingUp(); });
  });
}

void TSessionDriver::LookupDone(std::uint16_t Error) {
  if (Error == 0) {
    monitor_.ConnectStarted(link_.Peer());
  } else {
    monitor_.Error(link_.LookupFailure());
  }
}

// The monitor's clock starts as the piece leaves, after its transcript entry was written.
void TSessionDriver::Send(const std::string& Piece) {
  monitor_.PieceSent(Piece);
  RecordingErrors([&] { link_.SendToSession(Piece); });
}

std::uint32_t TSessionDriver::Now() const {
  return GetTickCount();
}

template <typename F>
void TSessionDriver::RecordingErrors(F&& Action) {
  try {
    std::forward<F>(Action)();
  } catch (const Exception& Error) {
    monitor_.Error(Error.Message());
    throw;
  }
}

const std::map<std::string, std::string>& TSessionLink::ScriptVariables() const {
  static const std::map<std::string, std::string> none;
  return none;
}

// A player sees the lines as the host sent them; everything else sees them masked.
void TSessionDriver::DataAvailable(const char* Buffer, std::int32_t Len) {
  if (Len <= 0) {
    return;
  }
  replyLines_.Add(Buffer, Len, replyBlock_);
  stepsDue_ = false;
  if (TStepPlayer* player = watching_) {
    inBlock_ = true;
    player->Replies(replyBlock_);
    inBlock_ = false;
    stepsDue_ = player->AdvanceWanted();
  }
  if (replyBlock_.Count() > 0) {
    const TReplyBlock& lines = secrets_.Any() ? Masked(replyBlock_) : replyBlock_;
    if (checks_.Any()) {
      for (std::size_t i = 0; i < lines.Count(); ++i) {
        checks_.Line(lines.Line(i));
      }
    }
    link_.RepliesArrived(lines);
    monitor_.ReplyLines(lines);
  }
  monitor_.BlockEnded(replyLines_.Pending());
  if (!blockSteps_.empty()) {
    std::vector<std::function<void()>> told;
    told.swap(blockSteps_);
    for (const std::function<void()>& tell : told) {
      tell();
    }
  }
}

// The player sees a block before anything else does, so that a secret it captures there is
// masked in the block's own lines; what it tells of its steps waits for those lines to be out.
// With no transcript and an owner that keeps no report of the steps, nothing is made of them:
// a bench of hundreds of modems plays its steps at no cost beyond the play itself.
bool TSessionDriver::Telling() const {
  return monitor_.Transcribing() || link_.WantsSteps();
}

void TSessionDriver::Tell(std::function<void()> StepEvent) {
  if (inBlock_) {
    blockSteps_.push_back(std::move(StepEvent));
  } else {
    StepEvent();
  }
}

const TReplyBlock& TSessionDriver::Masked(const TReplyBlock& Lines) {
  maskedBlock_.Text.clear();
  maskedBlock_.Ends.clear();
  for (std::size_t i = 0; i < Lines.Count(); ++i) {
    maskedBlock_.Text += secrets_.Apply(Lines.Line(i));
    maskedBlock_.Ends.push_back(maskedBlock_.Text.size());
  }
  return maskedBlock_;
}

TStepPlayer* TSessionDriver::WatchReplies(TStepPlayer* Player) {
  TStepPlayer* previous = watching_;
  watching_ = Player;
  return previous;
}

void TSessionDriver::StepStarted(const TStepReport& Step) {
  if (!Telling()) {
    return;
  }
  Tell([this, Step] {
    monitor_.StepEvent("step " + Step.name +
                       (Step.try_ > 1 ? " (try " + std::to_string(Step.try_) + ")" : ""));
    link_.StepStarted(Step);
  });
}

void TSessionDriver::StepMatched(const TStepReport& /*Step*/, const std::string& Pattern,
                                 const std::string& Line, std::uint32_t Ms) {
  if (!Telling()) {
    return;
  }
  Tell([this, Pattern, Line, Ms] {
    monitor_.StepEvent("matched " + Pattern + " after " + std::to_string(Ms) + " ms: " + Line);
  });
}

void TSessionDriver::VariableCaptured(const std::string& Name, const std::string& Value) {
  if (!Telling()) {
    return;
  }
  Tell([this, Name, Value] {
    monitor_.StepEvent("captured " + Name + "=" + Value);
    link_.VariableCaptured(Name, Value);
  });
}

void TSessionDriver::StepEnded(const TStepReport& Step, TStepFailure Failure,
                               const std::string& Message, std::uint32_t Ms, bool Retrying) {
  if (!Telling()) {
    return;
  }
  Tell([this, Step, Failure, Message, Ms, Retrying] {
    if (Failure == TStepFailure::kNone) {
      monitor_.StepEvent("passed " + Step.name + " in " + std::to_string(Ms) + " ms");
    } else {
      monitor_.StepEvent(std::string(Retrying ? "try failed (" : "failed (") +
                         StepFailureName(Failure) + ") " + Message);
    }
    link_.StepEnded(Step, Failure, Message, Ms, Retrying);
  });
}

void TSessionDriver::StepSkipped(const TStepReport& Step) {
  if (!Telling()) {
    return;
  }
  Tell([this, Step] {
    monitor_.StepEvent("skipped " + Step.name);
    link_.StepSkipped(Step);
  });
}

void TSessionDriver::Said(const std::string& Text) {
  if (!Telling()) {
    return;
  }
  Tell([this, Text] {
    monitor_.StepEvent("say " + Text);
    link_.Said(Text);
  });
}
