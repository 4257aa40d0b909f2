#pragma once
// TSocketWatch: tells a socket when its descriptor can be read or written, as Qt's socket
// notifiers do, from one epoll set that all sockets share. Qt watches that set's one descriptor,
// so a pass of the event loop costs the same with two thousand sessions as with one: Qt's own
// notifiers would have every descriptor polled on every pass.
//
// Level-triggered like a notifier: while a watched direction is ready, its handler runs again on
// each pass of the event loop. Handlers run from the event loop, guarded like any other event, and
// may change or destroy any watch, their own included.
//
// The system may refuse a watch: the shared set needs a descriptor of its own, made at the first
// watch (and tried again at the next one while it cannot be made), and each watched descriptor
// needs memory in it. A refused watch would never report anything, so OnWatchFailed reports the
// refusal instead, from the event loop like a readiness report.

#include <cstdint>
#include <functional>

class TSocketWatch {
 public:
  TSocketWatch();
  ~TSocketWatch();
  TSocketWatch(const TSocketWatch&) = delete;
  TSocketWatch& operator=(const TSocketWatch&) = delete;

  // The descriptor to watch, or -1 for none; a new one starts with nothing watched. Called with
  // -1 before the descriptor is closed.
  void SetSocket(int Fd);
  void Watch(bool Read, bool Write);
  bool Reading() const { return read_; }
  bool Writing() const { return write_; }

  std::function<void()> OnReadReady;
  std::function<void()> OnWriteReady;
  // The system would not watch the descriptor, for the reason in Errno (EMFILE, ENOMEM). Runs
  // once for a refusal, and not at all when the watch has changed since: a descriptor set anew, a
  // watch of nothing or one that the system took after all.
  std::function<void(int Errno)> OnWatchFailed;

  // For the set the watches share: the events epoll reported for the watch with this id.
  static void Ready(std::uint64_t Id, std::uint32_t Events);

 private:
  void Register();
  void Unregister();
  void Refused(int Errno);
  static void ReportRefusal(std::uint64_t Id);

  int fd_ = -1;
  std::uint64_t id_ = 0;  // new for every descriptor: reports about an earlier one are dropped
  bool read_ = false;
  bool write_ = false;
  bool added_ = false;  // the descriptor is in the epoll set
  int refusal_ = 0;     // the errno of a refusal not yet reported; its report is on its way
};
