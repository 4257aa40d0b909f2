#include "ScriptRun.h"

#include "Exception.h"
#include "StepPlayer.h"
#include "TestScript.h"

TScriptRun::TScriptRun(TTarget& Target, const TPacing& Pacing) : target_(Target), pacing_(Pacing) {}

TScriptRun::~TScriptRun() = default;

void TScriptRun::Start() {
  state_ = TState::kConnecting;
  try {
    target_.Connect();
  } catch (const Exception& Error) {
    errorMessage_ = Error.Message();
    End(TOutcome::kError);
    return;
  }
  // The steps' player watches the replies from the connect on.
  if (const TTestScript* script = target_.CommandScript(); script && target_.StepTarget()) {
    player_ = std::make_unique<TStepPlayer>(*script, target_, *target_.StepTarget(), pacing_);
    player_->Attach();
  }
  if (target_.LookingUp()) {
    state_ = TState::kLookingUp;
    BeginWait(kLookupRecheck);
    return;
  }
  BeginWait(kConnectWait);
}

bool TScriptRun::Advance() {
  while (!Ended() && Step()) {
  }
  return Ended();
}

// One row of the table: false when the current wait goes on.
bool TScriptRun::Step() {
  switch (state_) {
    case TState::kLookingUp:
      return StepLookingUp();
    case TState::kConnecting:
      return StepConnecting();
    case TState::kWaiting:
      return StepWaiting();
    case TState::kStepping:
      return StepStepping();
    case TState::kIdle:
    case TState::kEnded:
      break;
  }
  return false;
}

// The connect wait counts from the connect's start, so a slow lookup takes nothing from it.
bool TScriptRun::StepLookingUp() {
  if (target_.StopRequested()) {
    End(TOutcome::kStopped);
    return true;
  }
  if (target_.LookingUp()) {
    if (WaitOver()) {
      BeginWait(kLookupRecheck);
    }
    return false;
  }
  if (const std::string failure = target_.LookupFailure(); !failure.empty()) {
    errorMessage_ = failure;
    End(TOutcome::kError);
    return true;
  }
  state_ = TState::kConnecting;
  BeginWait(kConnectWait);
  return true;
}

bool TScriptRun::StepConnecting() {
  if (target_.StopRequested()) {
    End(TOutcome::kStopped);
    return true;
  }
  // The first piece never goes before the connect wait; past it, as soon as the session is up,
  // even while a longer connect timeout still runs.
  if (target_.Now() - waitStart_ < static_cast<std::uint32_t>(kConnectWait.count())) {
    return false;
  }
  if (!target_.IsConnected()) {
    // A slow, refused or unreachable host: nothing is sent. One still trying may take up to the
    // connect timeout (a lost SYN comes again after a second).
    const auto timeout = static_cast<std::uint32_t>(pacing_.connectTimeout.count());
    if (target_.Now() - waitStart_ < timeout && !target_.ConnectFailed()) {
      waitLength_ = timeout;
      return false;
    }
    End(TOutcome::kNoSession);
  } else if (!OpenCommands()) {
    End(errorMessage_.empty() ? TOutcome::kNoFile : TOutcome::kError);
  } else if (player_) {
    state_ = TState::kStepping;
    player_->Begin();
  } else {
    SendNextPiece();
  }
  return true;
}

// The player notices the host's end itself (the step it was playing fails for it), so it is
// asked first; a stop otherwise ends the run as it ends a plain file's.
bool TScriptRun::StepStepping() {
  if (player_->Advance()) {
    switch (player_->Outcome()) {
      case TStepPlayer::TOutcome::kPlayed:
        End(TOutcome::kPlayed);
        break;
      case TStepPlayer::TOutcome::kFailed:
        End(TOutcome::kStepFailed);
        break;
      case TStepPlayer::TOutcome::kError:
        errorMessage_ = player_->ErrorMessage();
        End(TOutcome::kError);
        break;
    }
    return true;
  }
  if (target_.StopRequested()) {
    End(TOutcome::kStopped);
    return true;
  }
  return false;
}

// A stop requested by the owner ends the wait at once, and so does the prompt with prompt pacing.
// A run stopped after its last piece has still played the whole file.
bool TScriptRun::StepWaiting() {
  const bool stop = target_.StopRequested();
  const bool prompted = pacing_.byPrompt && target_.PromptSeen();
  if (!stop && !prompted && !WaitOver()) {
    return false;
  }
  if (pacing_.byPrompt && !stop && !prompted) {
    promptMisses_.Add(piece_);
    target_.PromptMissed(piece_);
  }
  SendNextPiece();
  return true;
}

bool TScriptRun::OpenCommands() {
  if (player_) {
    return true;
  }
  pieces_ = target_.CommandPieces();
  nextPiece_ = 0;
  if (pieces_ != nullptr) {
    return true;
  }
  const std::string path = target_.CommandFilePath();
  if (target_.StepTarget() && TTestScript::IsTestScriptPath(path)) {
    return ReadScript(path);
  }
  return commandFile_.Open(path);
}

// A script with faults is refused whole, each fault on a line of the message.
bool TScriptRun::ReadScript(const std::string& Path) {
  ownScript_ = std::make_unique<TTestScript>(TTestScript::Read(Path));
  TStepTarget& steps = *target_.StepTarget();
  errorMessage_ = ownScript_->ProblemsText(ownScript_->ProblemsWith(steps.OutsideVariables()));
  if (!errorMessage_.empty()) {
    return false;
  }
  player_ = std::make_unique<TStepPlayer>(*ownScript_, target_, steps, pacing_);
  return true;
}

bool TScriptRun::NextPiece() {
  if (pieces_ == nullptr) {
    return commandFile_.ReadLine(piece_, kMaxPieceBytes);
  }
  if (nextPiece_ == pieces_->size()) {
    return false;
  }
  piece_ = (*pieces_)[nextPiece_++];
  return true;
}

void TScriptRun::SendNextPiece() {
  if (!NextPiece()) {
    End(TOutcome::kPlayed);
    return;
  }
  if (target_.StopRequested()) {
    End(TOutcome::kStopped);
    return;
  }
  try {
    target_.Send(piece_);
  } catch (const Exception& Error) {
    errorMessage_ = Error.Message();
    End(TOutcome::kError);
    return;
  }
  ++piecesSent_;
  BeginWait(pacing_.byPrompt ? pacing_.promptTimeout : kLinePause);
  state_ = TState::kWaiting;
}

// The wait counts from now, after the send has returned.
void TScriptRun::BeginWait(std::chrono::milliseconds Duration) {
  waitStart_ = target_.Now();
  waitLength_ = static_cast<std::uint32_t>(Duration.count());
}

// The unsigned difference stays right when the clock wraps.
bool TScriptRun::WaitOver() const {
  return target_.Now() - waitStart_ >= waitLength_;
}

std::uint32_t TScriptRun::RemainingWait() const {
  if (Ended()) {
    return 0;
  }
  if (state_ == TState::kStepping) {
    return player_->RemainingWait();
  }
  const std::uint32_t elapsed = target_.Now() - waitStart_;
  return elapsed >= waitLength_ ? 0 : waitLength_ - elapsed;
}

std::int32_t TScriptRun::PiecesSent() const {
  return piecesSent_ + (player_ ? player_->Sent() : 0);
}

const TScriptRun::TPromptMisses& TScriptRun::PromptMisses() const {
  return player_ ? player_->PromptMisses() : promptMisses_;
}

void TScriptRun::End(TOutcome Outcome) {
  commandFile_.Close();
  // Replies after the run's end are no step's.
  if (player_) {
    player_->Detach();
  }
  outcome_ = Outcome;
  state_ = TState::kEnded;
}

std::int32_t TScriptRun::CountPieces(const std::string& Path, std::int32_t Most) {
  TTextFile file;
  if (!file.Open(Path)) {
    return -1;
  }
  std::int32_t count = 0;
  for (std::string piece; file.ReadLine(piece, kMaxPieceBytes);) {
    if (++count > Most) {
      return -1;
    }
  }
  return count;
}

bool TScriptRun::ReadPieces(const std::string& Path, TPieces& Pieces, std::string& Error) {
  TTextFile file;
  if (!file.Open(Path)) {
    Error = file.ErrorText();
    return false;
  }
  Pieces.clear();
  for (std::string piece; file.ReadLine(piece, kMaxPieceBytes);) {
    Pieces.push_back(piece);
  }
  return true;
}
