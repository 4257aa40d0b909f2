#pragma once
// TScriptRun: one play of a command file, the same for the window's RUN and for batch mode.
//
// Connect (a host name looked up in the background first, where the target does that), wait
// 300 ms from the connect's start, and when the session is up (waiting for it up to the connect
// timeout, which is also 300 ms unless the owner gives more) open the command file and send it
// piece by piece (a line and its line feed, or 1023 bytes of a longer line, with the command-file
// text rules of TTextFile), waiting after each piece: 500 ms, or with prompt pacing until the
// host's text ends with the prompt, at most the prompt timeout. An owner that read the file's
// pieces before (ReadPieces: batch mode, so that every host gets the same lines) hands them over
// instead.
//
// The run never waits itself: it is a state machine that its owner advances. The owner calls
// Start, then Advance whenever the current wait may have ended: when RemainingWait has passed (a
// timer), and after the events that can end a wait early (a reply that may hold the prompt, the
// session's end, a request to stop). So one event loop can hold any number of runs. Errors
// raised by the target's Connect or Send end the run with kError and their message; the command
// file is closed on every way out.
//
//   state        | Advance finds                       | then
//   -------------|-------------------------------------|--------------------------------------
//   kLookingUp   | stop requested                      | end: kStopped
//                | the lookup failed                   | end: kError (its message)
//                | the lookup ended, connect started   | the connect wait begins (kConnecting)
//   kConnecting  | stop requested                      | end: kStopped
//                | 300 ms passed, not connected, and   | end: kNoSession
//                |   the connect timeout passed or     |
//                |   the connect failed                |
//                | 300 ms passed, not connected        | wait on, up to the connect timeout
//                | 300 ms passed, file cannot be opened| end: kNoFile
//                | 300 ms passed                       | send the first piece (kWaiting)
//                | 300 ms passed, a test script        | its steps begin (kStepping)
//   kWaiting     | the pause passed, the prompt came,  | no piece left: end: kPlayed
//                |   or stop requested                 | stop requested: end: kStopped
//                |   (prompt timeout: counted)         | else send the next piece
//   kStepping    | the steps' player has ended         | end: kPlayed, kStepFailed or kError
//                | stop requested                      | end: kStopped
//
// A command file whose name ends in ".tts" is a test script: its steps are played by a
// TStepPlayer (StepPlayer.h), which the run owns and advances in kStepping. A script the owner
// read before the run is watched from the connect on, so that a first step that only waits sees
// the host's banner; one the run reads itself, when the file is opened, is first checked whole
// (a script with faults, or a variable that nothing defines, ends the run with kError and every
// fault in ErrorMessage, before anything is sent).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TextFile.h"

class TStepPlayer;
class TStepTarget;
class TTestScript;

class TScriptRun {
 public:
  // The pause after Connect before the session is checked, and after each piece sent.
  static constexpr std::chrono::milliseconds kConnectWait{300};
  static constexpr std::chrono::milliseconds kLinePause{500};
  // The most bytes one read of the command file takes, and so the most one send carries.
  static constexpr std::size_t kMaxPieceBytes = 1023;

  // The pieces of a command file, in the order they are sent.
  using TPieces = std::vector<std::string>;
  // Reads the whole file at Path into Pieces, as a run reads it piece by piece. False when it
  // cannot be opened, with the system's reason in Error.
  static bool ReadPieces(const std::string& Path, TPieces& Pieces, std::string& Error);
  // How many pieces a run of the file at Path sends: -1 when it cannot be opened or holds more
  // than Most (counting stops there, so a huge file costs no more than Most pieces).
  static std::int32_t CountPieces(const std::string& Path, std::int32_t Most);

  // What the run works with; its owner (the window, batch mode) provides it.
  class TTarget {
   public:
    // Starts the session to the owner's host. May raise (a host that cannot be resolved).
    virtual void Connect() = 0;
    virtual bool IsConnected() const = 0;
    // The command file to play: read when the connect wait ends, not before, so a path chosen
    // during that wait is the one played.
    virtual std::string CommandFilePath() const = 0;
    // The command file's pieces, read before the run; null when the run is to read the file.
    virtual const TPieces* CommandPieces() const { return nullptr; }
    // Sends one piece. Raises when the session is gone.
    virtual void Send(const std::string& Piece) = 0;
    // The owner wants no further piece sent (its window closed, its host left); a wait in
    // progress ends at once.
    virtual bool StopRequested() const = 0;
    // With prompt pacing: the text received since the last piece ends with the prompt.
    virtual bool PromptSeen() const = 0;
    // With prompt pacing: the prompt did not come within its timeout after Piece.
    virtual void PromptMissed(const std::string& Piece) = 0;
    // The millisecond clock the waits are measured with (a 32-bit count that wraps).
    virtual std::uint32_t Now() const = 0;
    // A target that looks host names up in the background: the lookup Connect started still
    // runs (the owner advances the run when it ends), and why it failed (empty: it did not).
    virtual bool LookingUp() const { return false; }
    virtual std::string LookupFailure() const { return {}; }
    // Every attempt of the connect has failed: waiting on for it is pointless.
    virtual bool ConnectFailed() const { return false; }
    // A test script the owner read (and checked) before the run; null: the run reads the command
    // file as one when its name says it is.
    virtual const TTestScript* CommandScript() const { return nullptr; }
    // What a test script's steps play over; null: the target plays plain command files only.
    virtual TStepTarget* StepTarget() { return nullptr; }

   protected:
    ~TTarget() = default;
  };

  enum class TState { kIdle, kLookingUp, kConnecting, kWaiting, kStepping, kEnded };

  enum class TOutcome {
    kNoSession,   // not connected when the connect wait ended: nothing was sent
    kNoFile,      // the command file could not be opened: nothing was sent
    kPlayed,      // every piece was sent and waited after
    kStopped,     // the owner stopped the run before its last piece was sent
    kError,       // the connect or a send raised, or the test script has faults: ErrorMessage
    kStepFailed,  // a step of the test script failed: Player() says which and why
  };

  // How long to wait after each piece: the fixed pause, or up to Timeout for the prompt; and how
  // long the session may take to be connected (never less than the connect wait).
  struct TPacing {
    bool byPrompt = false;
    std::chrono::milliseconds promptTimeout{5000};
    std::chrono::milliseconds connectTimeout{kConnectWait};
  };
  // The pieces after which the prompt did not come within its timeout: how many, and the first.
  struct TPromptMisses {
    std::int32_t count = 0;
    std::string first;
    void Add(const std::string& Piece) {
      if (count++ == 0) {
        first = Piece;
      }
    }
  };
  // While a lookup runs the owner is told of its end; this is only how often the run looks anyway.
  static constexpr std::chrono::milliseconds kLookupRecheck{1000};

  TScriptRun(TTarget& Target, const TPacing& Pacing);
  ~TScriptRun();
  TScriptRun(const TScriptRun&) = delete;
  TScriptRun& operator=(const TScriptRun&) = delete;

  // Connects and begins the connect wait. A connect that raises ends the run at once.
  void Start();
  // Takes every step that is due; returns whether the run has ended.
  bool Advance();
  // Milliseconds until the current wait runs out (0 when it has, or the run has ended).
  std::uint32_t RemainingWait() const;

  TState State() const { return state_; }
  bool Ended() const { return state_ == TState::kEnded; }
  TOutcome Outcome() const { return outcome_; }
  const std::string& ErrorMessage() const { return errorMessage_; }

  // Pieces sent, and those after which the prompt did not come within its timeout, and the first
  // of them.
  std::int32_t PiecesSent() const;
  std::int32_t PromptTimeouts() const { return PromptMisses().count; }
  const std::string& FirstPieceWithoutPrompt() const { return PromptMisses().first; }

  // The player of a test script's steps: null for a plain command file (or before the script
  // was read).
  const TStepPlayer* Player() const { return player_.get(); }

 private:
  bool Step();
  bool StepLookingUp();
  bool StepConnecting();
  bool StepWaiting();
  bool StepStepping();
  bool OpenCommands();
  bool ReadScript(const std::string& Path);
  // A test script's are its player's: a run plays either pieces or steps.
  const TPromptMisses& PromptMisses() const;
  bool NextPiece();
  void SendNextPiece();
  void BeginWait(std::chrono::milliseconds Duration);
  bool WaitOver() const;
  void End(TOutcome Outcome);

  TTarget& target_;
  TPacing pacing_;
  TState state_ = TState::kIdle;
  TOutcome outcome_ = TOutcome::kPlayed;
  std::string errorMessage_;
  TTextFile commandFile_;
  const TPieces* pieces_ = nullptr;  // the pieces handed over, played instead of the file
  std::size_t nextPiece_ = 0;
  std::string piece_;  // the latest piece sent
  std::uint32_t waitStart_ = 0;
  std::uint32_t waitLength_ = 0;
  std::int32_t piecesSent_ = 0;
  TPromptMisses promptMisses_;
  std::unique_ptr<TTestScript> ownScript_;  // the script the run read itself
  std::unique_ptr<TStepPlayer> player_;
};
