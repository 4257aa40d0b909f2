#pragma once
// TScriptRun: one play of a command file, the same for the window's RUN and for batch mode.
//
// Connect, wait 300 ms while events are handled, and when the session is up open the command file
// and send it piece by piece (a line and its line feed, or 1023 bytes of a longer line, with the
// command-file text rules of TTextFile), waiting after each piece: 500 ms, or with prompt pacing
// until the host's text ends with the prompt, at most the prompt timeout.
//
// The run handles events only inside its waits, so everything else (the session's progress, the
// replies, another run started inside this one's wait) happens there. Errors raised by Connect or
// Send end the run and pass to the caller; the command file is closed on every way out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TScriptRun {
 public:
  // The pause after Connect before the session is checked, and after each piece sent.
  static constexpr std::chrono::milliseconds kConnectWait{300};
  static constexpr std::chrono::milliseconds kLinePause{500};
  // The most bytes one read of the command file takes, and so the most one send carries.
  static constexpr std::size_t kMaxPieceBytes = 1023;

  // What the run works with; its owner (the window, batch mode) provides it.
  class TTarget {
   public:
    // Starts the session to the owner's host. May raise (a host that cannot be resolved).
    virtual void Connect() = 0;
    virtual bool IsConnected() const = 0;
    // Sends one piece. Raises when the session is gone.
    virtual void Send(const std::string& Piece) = 0;
    // The owner wants no further piece sent (its window closed, its host left); a wait in
    // progress ends at once.
    virtual bool StopRequested() const = 0;
    // With prompt pacing: the text received since the last piece ends with the prompt.
    virtual bool PromptSeen() const = 0;

   protected:
    ~TTarget() = default;
  };

  enum class TOutcome {
    kNoSession,  // not connected when the connect wait ended: nothing was sent
    kNoFile,     // the command file could not be opened: nothing was sent
    kPlayed,     // every piece was sent and waited after
    kStopped,    // the owner stopped the run before its last piece was sent
  };

  // How long to wait after each piece: the fixed pause, or up to Timeout for the prompt.
  struct TPacing {
    bool byPrompt = false;
    std::chrono::milliseconds promptTimeout{5000};
  };

  TScriptRun(TTarget& Target, const TPacing& Pacing) : target_(Target), pacing_(Pacing) {}

  // CommandFilePath is read when the connect wait ends, not before: a path chosen during that
  // wait is the one played.
  TOutcome Play(const std::string& CommandFilePath);

  // Pieces after which the prompt did not come within its timeout, and the first of them.
  std::int32_t PromptTimeouts() const { return promptTimeouts_; }
  const std::string& FirstPieceWithoutPrompt() const { return firstPieceWithoutPrompt_; }

 private:
  void WaitAfterPiece(const std::string& Piece);

  TTarget& target_;
  TPacing pacing_;
  std::int32_t promptTimeouts_ = 0;
  std::string firstPieceWithoutPrompt_;
};

// Handles events until Duration has passed or Done holds (checked whenever events have been
// handled), sleeping while there is nothing to do. Returns whether Done held.
bool ResponsiveWait(std::chrono::milliseconds Duration, const std::function<bool()>& Done);
