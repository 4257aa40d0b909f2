#include "ScriptRun.h"

#include "EventLoop.h"
#include "System.h"
#include "TextFile.h"

TScriptRun::TOutcome TScriptRun::Play(const std::string& CommandFilePath) {
  const auto stopRequested = [this] { return target_.StopRequested(); };
  target_.Connect();
  if (ResponsiveWait(kConnectWait, stopRequested)) {
    return TOutcome::kStopped;
  }
  if (!target_.IsConnected()) {
    return TOutcome::kNoSession;  // a slow, refused or unreachable host: nothing is sent
  }
  TTextFile commandFile;
  if (!commandFile.Open(CommandFilePath)) {
    return TOutcome::kNoFile;
  }
  std::string piece;
  while (commandFile.ReadLine(piece, kMaxPieceBytes)) {
    if (target_.StopRequested()) {
      return TOutcome::kStopped;
    }
    target_.Send(piece);
    WaitAfterPiece(piece);
  }
  return TOutcome::kPlayed;
}

// A stop requested by the owner ends the wait at once.
void TScriptRun::WaitAfterPiece(const std::string& Piece) {
  const auto stopRequested = [this] { return target_.StopRequested(); };
  if (!pacing_.byPrompt) {
    ResponsiveWait(kLinePause, stopRequested);
    return;
  }
  const bool prompted = ResponsiveWait(pacing_.promptTimeout,
                                       [&] { return stopRequested() || target_.PromptSeen(); });
  if (!prompted && promptTimeouts_++ == 0) {
    firstPieceWithoutPrompt_ = Piece;
  }
}

bool ResponsiveWait(std::chrono::milliseconds Duration, const std::function<bool()>& Done) {
  const auto total = static_cast<std::uint32_t>(Duration.count());
  const std::uint32_t start = GetTickCount();
  for (;;) {
    if (Done()) {
      return true;
    }
    // The unsigned difference stays right when the tick count wraps.
    const std::uint32_t elapsed = GetTickCount() - start;
    if (elapsed >= total) {
      return false;
    }
    HandleEventsFor(total - elapsed);
  }
}
