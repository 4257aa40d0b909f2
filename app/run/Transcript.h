#pragma once
// TTranscript: the record of a run that a person can read and a script can parse. One entry per
// line, appended and handed to the system at once, so a crash or a killed run still leaves every
// entry up to that moment:
//
//   <local time, ISO 8601 with milliseconds> <marker> <text>
//
// Markers: '*' a session event, '>' a piece sent, '<' a completed reply line with the
// milliseconds since the last piece was sent, '#' a test script's step (its start, its matches,
// its result, its %say lines). Pieces show with the cleaning of reply lines (their line end is not
// shown). A test script's %secret values never show: every entry is masked.
//
// No text can break an entry or forge another: whatever an entry holds (a host text, an error
// message, a piece, a reply line) is written with its control bytes (below 0x20, and 0x7F)
// escaped, as "\n", "\r", "\t" or "\xNN" (upper-case hex). A backslash is doubled only where it
// would otherwise start such an escape (before 'n', 'r', 't', 'x', a backslash or a control byte),
// so that an entry reads back exactly, while paths and patterns in replies keep their single
// backslashes. See EscapeControlBytes in ControlBytes.h.

//
// Runs of many hosts write one transcript together: each entry then names its host after the
// time, as written on the command line (escaped like the text):
//
//   <local time> <host> <marker> <text>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OutputFiles.h"
#include "SecretMask.h"

// A transcript file, which the transcripts of several runs may share.
class TTranscriptFile {
 public:
  // Opens the file for appending; false when it cannot be, with the system's reason in
  // ErrorText.
  bool Open(const std::string& Path, TLinks Links = TLinks::kFollow) {
    return file_.Open(Path, false, Links);
  }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& ErrorText() const { return file_.ErrorText(); }

  // The first entry the system does not take whole (a full disk) ends the file: it keeps the
  // entries before it, nothing more is written, and OnWriteError fires once, with the reason.
  bool WriteFailed() const { return writeFailed_; }
  std::function<void(const std::string& Reason)> OnWriteError;

  void Write(const std::string& Entry);

 private:
  TAppendFile file_;
  bool writeFailed_ = false;
};

class TTranscript {
 public:
  // Opens a file of this transcript's own for appending (once: later calls keep it); false when
  // it cannot be, with the system's reason in ErrorText.
  bool Open(const std::string& Path, TLinks Links = TLinks::kFollow);
  // Also writes every entry to File, with Host after the time (when not empty).
  void Share(std::shared_ptr<TTranscriptFile> File, const std::string& Host);
  bool IsOpen() const;
  const std::string& ErrorText() const;

  // Some file of this transcript could not take an entry (see TTranscriptFile); OnWriteError is
  // that of its own file.
  bool WriteFailed() const;
  void SetOnWriteError(std::function<void(const std::string& Reason)> Handler);

  // The values no entry may show (null: none); the mask must outlive the transcript's use.
  void SetMask(const TSecretMask* Mask) { mask_ = Mask; }

  void SessionEvent(const std::string& Text);
  void StepEvent(const std::string& Text);
  void PieceSent(const std::string& Piece);
  // A reply line, with its response time when a piece has been sent.
  void ReplyLine(std::string_view Line, std::optional<std::uint32_t> ResponseMs);

  // The text a piece shows as: the reply-line cleaning, line feed dropped.
  static std::string Shown(const std::string& Piece);

 private:
  void Entry(char Marker, const std::string& Text);

  struct TSink {
    std::shared_ptr<TTranscriptFile> file;
    std::string host;  // empty, or the host and a blank
  };
  std::shared_ptr<TTranscriptFile> own_ = std::make_shared<TTranscriptFile>();
  std::vector<TSink> shared_;
  const TSecretMask* mask_ = nullptr;
};
