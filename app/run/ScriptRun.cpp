#include "ScriptRun.h"

#include "Exception.h"

void TScriptRun::Start() {
  state_ = TState::kConnecting;
  try {
    target_.Connect();
  } catch (const Exception& Error) {
    errorMessage_ = Error.Message();
    End(TOutcome::kError);
    return;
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
    End(TOutcome::kNoFile);
  } else {
    SendNextPiece();
  }
  return true;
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
    if (promptTimeouts_++ == 0) {
      firstPieceWithoutPrompt_ = piece_;
    }
    target_.PromptMissed(piece_);
  }
  SendNextPiece();
  return true;
}

bool TScriptRun::OpenCommands() {
  pieces_ = target_.CommandPieces();
  nextPiece_ = 0;
  return pieces_ != nullptr || commandFile_.Open(target_.CommandFilePath());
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
  const std::uint32_t elapsed = target_.Now() - waitStart_;
  return elapsed >= waitLength_ ? 0 : waitLength_ - elapsed;
}

void TScriptRun::End(TOutcome Outcome) {
  commandFile_.Close();
  outcome_ = Outcome;
  state_ = TState::kEnded;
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
