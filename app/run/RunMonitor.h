#pragma once
// TRunMonitor: what the window and batch mode both keep track of around a run, so that each rule
// has one implementation: the session's events as the transcript records them, whether the host
// closed the session, the response time of each reply line, and the prompt that paces a run.
//
// The owner reports to it: each connect and close it makes itself, each session event, each piece
// sent, each completed reply line and the end of each received block.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Checks.h"
#include "RegularExpression.h"
#include "Transcript.h"

struct TReplyBlock;

class TRunMonitor {
 public:
  TRunMonitor() = default;

  // The transcript to write, opened by OpenTranscript. An empty path: none.
  void SetTranscriptPath(const std::string& Path, TLinks Links = TLinks::kFollow) {
    transcriptPath_ = Path;
    transcriptLinks_ = Links;
  }
  const std::string& TranscriptPath() const { return transcriptPath_; }
  // True when no transcript is wanted or it is open (it is opened once, at the first call).
  bool OpenTranscript();
  // Why the transcript could not be opened, in the system's words.
  const std::string& TranscriptErrorText() const { return transcript_.ErrorText(); }
  // Fires, with the system's reason, when the transcript cannot take an entry; it ends there.
  void SetTranscriptWriteError(std::function<void(const std::string& Reason)> Handler) {
    transcript_.SetOnWriteError(std::move(Handler));
  }
  // Also records into File, shared with other hosts' runs, each entry naming Host.
  void ShareTranscript(std::shared_ptr<TTranscriptFile> File, const std::string& Host) {
    transcript_.Share(std::move(File), Host);
  }
  bool TranscriptWriteFailed() const { return transcript_.WriteFailed(); }
  // The values no transcript entry may show.
  void SetSecrets(const TSecretMask* Mask) { transcript_.SetMask(Mask); }
  // A test script's step, as the transcript records it; Transcribing: it has a file to go to.
  void StepEvent(const std::string& Text) { transcript_.StepEvent(Text); }
  bool Transcribing() const { return transcript_.IsOpen(); }

  // Prompt pacing: the regular expression the host's text must end with, or none.
  void SetPrompt(std::optional<TRegularExpression> Prompt) { prompt_ = std::move(Prompt); }
  bool PromptPacing() const { return prompt_.has_value(); }

  // Where a connect goes, as resolved.
  struct TPeer {
    std::string address;
    std::uint16_t port = 0;
  };
  // Runs StartConnect, the owner's connect to Host, and records it with the address and port
  // that PeerOf then gives. The close of an earlier session inside it is ours, not the host's.
  // With Deferred (the host's name is still being looked up) the record waits for ConnectStarted.
  void Connect(const std::string& Host, const std::function<void()>& StartConnect,
               const std::function<TPeer()>& PeerOf, const std::function<bool()>& Deferred = {});
  // The lookup that deferred the record has ended and the connect to Peer has started.
  void ConnectStarted(const TPeer& Peer);
  // Runs the owner's Close of the session (or anything else that closes it): that close is
  // ours, not the host's.
  void Close(const std::function<void()>& DoClose);
  // An error that ended a run: raised by a connect or a send.
  void Error(const std::string& Message);

  // The session's events, as the engine reports them. A connect that moves on to another of the
  // host's addresses reports the address it tries now. UnsentBytes: what the session still held
  // unsent when it ended because the host had stopped reading (0 for any other end).
  void TryingAddress(const std::string& Address);
  void SessionConnected(std::uint16_t Error);
  void SessionClosed(std::uint64_t UnsentBytes = 0);
  // The run was ended by a termination signal (its name); the transcript's last entry says so.
  void Interrupted(const std::string& Signal);

  // The latest connection attempt failed; the reason in the words the terminal screen shows.
  const std::string& ConnectFailure() const { return connectFailure_; }
  // The latest connect's attempts have all failed.
  bool ConnectFailed() const { return !connectFailure_.empty(); }
  // The host ended the latest session (not the utility), by closing it or by no longer reading
  // what was sent.
  bool HostClosed() const { return hostClosed_; }
  // The text that says how the host ended the latest session: which of the two, and for the
  // second the bytes left unsent.
  std::string HostEnding() const;

  // Called just before a piece goes to the session: the response times count from its send.
  void PieceSent(const std::string& Piece);
  // The lines a received block completed.
  void ReplyLines(const TReplyBlock& Lines);
  // After each received block, with the line not finished yet.
  void BlockEnded(const std::string& Unfinished);
  bool PromptSeen() const { return promptSeen_; }
  // The texts the prompt could not be evaluated on; each is in the transcript too.
  const TNotEvaluated& PromptNotEvaluated() const { return promptNotEvaluated_; }
  // A new run is judged from here on (the window's RUN: one monitor serves every run).
  void ForgetPromptFindings() { promptNotEvaluated_ = {}; }

 private:
  void TranscribeReplyLine(std::string_view Line);
  std::string PiecesNotSent(std::uint64_t UnsentBytes) const;

  // The pieces of the session that may still be in its send queue, with where each ends in the
  // stream of bytes sent; older ones are forgotten.
  struct TQueuedPiece {
    std::uint64_t end = 0;
    std::string piece;
  };
  std::deque<TQueuedPiece> recentPieces_;
  std::uint64_t bytesQueued_ = 0;
  std::uint64_t unsentWhenStopped_ = 0;

  TTranscript transcript_;
  std::string transcriptPath_;
  TLinks transcriptLinks_ = TLinks::kFollow;
  std::optional<TRegularExpression> prompt_;
  bool closingOurselves_ = false;
  bool connected_ = false;
  bool hostClosed_ = false;
  std::string connectFailure_;
  std::string connectingTo_;  // the host text of the latest connect
  std::optional<std::uint32_t> lastPieceTick_;
  std::string lastLineSincePiece_;
  bool promptSeen_ = false;
  TNotEvaluated promptNotEvaluated_;
};
