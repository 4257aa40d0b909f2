#pragma once
// TRunMonitor: what the window and batch mode both keep track of around a run, so that each rule
// has one implementation: the session's events as the transcript records them, whether the host
// closed the session, the response time of each reply line, and the prompt that paces a run.
//
// The owner reports to it: each connect and close it makes itself, each session event, each piece
// sent, each completed reply line and the end of each received block.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "RegularExpression.h"
#include "Transcript.h"

struct TReplyBlock;

class TRunMonitor {
 public:
  TRunMonitor() = default;

  // The transcript to write, opened by OpenTranscript. An empty path: none.
  void SetTranscriptPath(const std::string& Path) { transcriptPath_ = Path; }
  const std::string& TranscriptPath() const { return transcriptPath_; }
  // True when no transcript is wanted or it is open (it is opened once, at the first call).
  bool OpenTranscript();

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
  void Connect(const std::string& Host, const std::function<void()>& StartConnect,
               const std::function<TPeer()>& PeerOf);
  // Runs the owner's Close of the session (or anything else that closes it): that close is
  // ours, not the host's.
  void Close(const std::function<void()>& DoClose);
  // An error that ended a run: raised by a connect or a send.
  void Error(const std::string& Message);

  // The session's events, as the engine reports them. A connect that moves on to another of the
  // host's addresses reports the address it tries now.
  void TryingAddress(const std::string& Address);
  void SessionConnected(std::uint16_t Error);
  void SessionClosed();

  // The latest connection attempt failed; the reason in the words the terminal screen shows.
  const std::string& ConnectFailure() const { return connectFailure_; }
  // The host ended the latest session (not the utility).
  bool HostClosed() const { return hostClosed_; }

  void PieceSent(const std::string& Piece);
  // The lines a received block completed.
  void ReplyLines(const TReplyBlock& Lines);
  // After each received block, with the line not finished yet.
  void BlockEnded(const std::string& Unfinished);
  bool PromptSeen() const { return promptSeen_; }

 private:
  void TranscribeReplyLine(std::string_view Line);

  TTranscript transcript_;
  std::string transcriptPath_;
  std::optional<TRegularExpression> prompt_;
  bool closingOurselves_ = false;
  bool connected_ = false;
  bool hostClosed_ = false;
  std::string connectFailure_;
  std::optional<std::uint32_t> lastPieceTick_;
  std::string lastLineSincePiece_;
  bool promptSeen_ = false;
};
