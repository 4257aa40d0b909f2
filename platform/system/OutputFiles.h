#pragma once
// Files the program writes: an append-only file that keeps every entry even when the program is
// killed, and standard output written in as few system calls as its reader allows. Neither loses
// output without saying so: a write that fails, or that the system takes only in part, is reported
// with the system's reason.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Whether opening a file goes through a symbolic link that stands at its path. A file made in a
// folder where others may plant links (--output-dir) is refused there rather than written
// wherever the link leads.
enum class TLinks { kFollow, kRefuse };

// A file that only grows. Each Write goes to the system at once, whole, at the file's end.
class TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // Opens Path (a byte string in the file system's encoding) for appending, creating it when it
  // does not exist, without ever waiting: a FIFO nobody reads must not hold the program up. Only a
  // regular file or a terminal is taken; anything else (a FIFO, a socket, a device) could block a
  // write or end the program by SIGPIPE. False when the file cannot be opened or is refused, with
  // the reason in ErrorText.
  // With Truncate, what the file held is dropped first.
  bool Open(const std::string& Path, bool Truncate = false, TLinks Links = TLinks::kFollow);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes Text whole. False when the system refused it or took only part of it (a full disk):
  // the part is cut off again, so the file ends with the last whole entry, and the reason is in
  // ErrorText.
  bool Write(const std::string& Text);
  void Close();

  // Why the latest Open or Write failed, in the system's words ("Permission denied").
  const std::string& ErrorText() const { return error_; }

 private:
  bool Fail(int Errno);

  int fd_ = -1;
  std::string error_;
};

// Lines for standard output, written without ever holding up the event loop.
// On a terminal each line goes out as it is added; otherwise (a pipe, a file) lines collect until
// Flush, so a notification's lines leave in one write. What the reader cannot take now waits in
// the queue and goes out as it makes room; nothing is dropped, however slow the reader. After a
// write fails (a full disk, /dev/full, a reader that has gone) nothing more is written, and Failed
// tells why.
class TStandardOutput {
 public:
  TStandardOutput();
  ~TStandardOutput();
  TStandardOutput(const TStandardOutput&) = delete;
  TStandardOutput& operator=(const TStandardOutput&) = delete;

  // Adds Prefix, the line and its line feed.
  void AddLine(std::string_view Line, std::string_view Prefix = {});
  // Bytes added and not yet taken by the reader.
  std::size_t PendingBytes() const { return pending_.size() - sent_; }
  // Writes what the reader takes now; the rest goes out as it makes room. False when a write has
  // failed (now or before).
  bool Flush();
  // Bytes wait for the reader to make room: a Flush now would write nothing.
  bool WaitingForRoom() const { return waiting_; }
  // Drops what waits, as at the end of a run that cannot wait for its reader; returns the bytes
  // dropped.
  std::size_t Drop();

  // A write has failed; ErrorText is the system's reason.
  bool Failed() const { return !error_.empty(); }
  const std::string& ErrorText() const { return error_; }

  // Fires from the event loop after the reader took bytes that had to wait, and when a write that
  // had to wait failed: look at PendingBytes and Failed.
  std::function<void()> OnProgress;

 private:
  struct Impl;
  void WriteWhatFits();
  void WaitForRoom(bool Wait);

  std::unique_ptr<Impl> d_;
  std::string pending_;
  std::size_t sent_ = 0;  // bytes of pending_ already written
  bool terminal_ = false;
  bool waiting_ = false;
  std::string error_;
};
