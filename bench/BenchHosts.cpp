// The far end of a bench of modems: many hosts in one process of its own (one epoll loop, no Qt),
// so that neither their CPU time nor a flood's payload counts against the utility.
//
//   bench_hosts --count N --expect FILE [--flood INDEX] [--seconds S]
//               [--steps [--answer-delay MIN-MAX]]
//
// Listens on N ephemeral ports of 127.0.0.1, prints "port P" for each (host 0 first), then
// "ready". Each port takes one session: at accept the host asks for a little negotiation (DO ECHO,
// WILL SGA), then answers every line it receives with "OK" CR LF. With --flood, host INDEX sends
// 64 MiB of 80-column lines as fast as they are read, from the moment its first line arrives, so
// that the flood overlaps the paced lines of all the others.
//
// With --steps the utility plays a test script whose every step waits for the OK, so what counts
// is how soon each next line follows the reply: each reply is stamped right after the send() that
// hands its last byte to the kernel, and each line by the kernel's receive stamp (SO_TIMESTAMPNS,
// carried over to CLOCK_MONOTONIC), which does not move when this process is scheduled late.
// With --answer-delay, as a bench of real modems, each host answers each line MIN to MAX ms after
// the line's arrival (its kernel stamp), each host and line a delay of its own, spread evenly over
// the range by a fixed generator seeded with the host's index and the line's, so that every run
// plays the same delays; a host answers its lines in order. The loop's own wait ends when the next
// answer is due, to the nanosecond (epoll_pwait2, a timer slack of 1 ns); the reply is still
// stamped after its send, so the delay never counts in a step's latency.
//
// Every accept and every line is stamped with CLOCK_MONOTONIC as the epoll wait that found it
// returns; telnet commands from the utility (the negotiation answers) are not part of any line. The
// run ends when every host has had its session and seen it close, when standard input ends (the
// driver closes it), on SIGINT or SIGTERM, or after S seconds. Then it prints, every time in ms:
//   wrong I PORT BYTES TEXT   a host that did not receive exactly the command file as the utility
//                             sends it (each line and its LF, CRs dropped); TEXT is what it got,
//                             escaped, cut at 120 characters
//   hosts N accepted A closed C exact E
//   waits W median M p99 P worst X
//                             the overrun of every wait of every host but the flooding one: its
//                             first line - accept - 300 ms, each next line - the line before - 500
//                             ms
//   steps N median M p99 P worst X
//                             with --steps, in place of the waits: from each reply's send to the
//                             arrival of the line after it, over every host but the flooding one
//   flooder-steps N median M p99 P worst X
//   spans FLOOD_FROM FLOOD_TO STEPS_FROM STEPS_TO
//                             (with --steps and --flood) the flooding host's own steps; when the
//                             flood went out, and when the others' first reply went and their last
//                             line came, from the first accept
//   flooder worst X sent BYTES   (with --flood) its own worst overrun (with --steps: its worst
//                             step) and what it sent
//   answers N delay-min A delay-median D delay-max B longest-host H late-median L late-p99 P
//       late-worst W          (with --answer-delay) the N delayed replies of every host: the delays
//                             drawn, the longest sum of one host's delays, and how late each
//                             reply's send was after its due time
//   end

#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FloodText.h"
#include "Measure.h"
#include "TelnetCodes.h"
#include "support/KernelStamp.h"
#include "support/ListenSocket.h"
#include "support/RunPace.h"

namespace {

constexpr std::uint64_t kFloodBytes = 64u << 20;
// A flood goes out a slice at a time, so that one writable event never holds up the stamping of
// the other hosts' lines for long.
constexpr std::size_t kFloodSlice = 64 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;
constexpr int kMaxEvents = 256;
constexpr double kConnectWaitMs = Milliseconds(kConnectWait).count();
constexpr double kLinePauseMs = Milliseconds(kLinePause).count();

const std::string kNegotiation = {
    static_cast<char>(telnet::IAC),  static_cast<char>(telnet::DO),
    static_cast<char>(telnet::ECHO), static_cast<char>(telnet::IAC),
    static_cast<char>(telnet::WILL), static_cast<char>(telnet::SUPPRESS_GO_AHEAD)};
const std::string kReply = "OK\r\n";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double MsBetween(std::int64_t From, std::int64_t To) {
  return static_cast<double>(To - From) / 1e6;
}

timespec Duration(std::int64_t Nanoseconds) {
  return {static_cast<time_t>(Nanoseconds / 1000000000),
          static_cast<long>(Nanoseconds % 1000000000)};
}

// The range of a host's answer delays, in ns.
struct TAnswerDelay {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// "MIN-MAX" in ms, 0 <= MIN <= MAX.
std::optional<TAnswerDelay> ReadAnswerDelay(const std::string& Text) {
  const std::size_t dash = Text.find('-');
  if (dash == std::string::npos || dash == 0) {
    return std::nullopt;
  }
  double from = 0;
  double to = 0;
  try {
    from = std::stod(Text.substr(0, dash));
    to = std::stod(Text.substr(dash + 1));
  } catch (const std::logic_error&) {
    return std::nullopt;  // not a number
  }
  if (from < 0 || to < from) {
    return std::nullopt;
  }
  return TAnswerDelay{static_cast<std::int64_t>(from * 1e6), static_cast<std::int64_t>(to * 1e6)};
}

// Host Host's delay before it answers its line Line: splitmix64 of the two, spread evenly over the
// range, so that the delays look drawn at random and are the same in every run.
std::int64_t AnswerDelay(const TAnswerDelay& Range, std::size_t Host, std::size_t Line) {
  std::uint64_t x = ((static_cast<std::uint64_t>(Host) << 32) | Line) + 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  x ^= x >> 31;
  const auto span = static_cast<std::uint64_t>(Range.to - Range.from) + 1;
  return Range.from + static_cast<std::int64_t>(x % span);
}

// When the bytes of a recvmsg() reached the socket, on the clock of Now(): the kernel's stamp is
// on the real-time clock, so its age carries over. Without a stamp, the time of the read.
std::int64_t KernelArrival(msghdr& Message) {
  return Now() - KernelStampAge(Message).value_or(std::chrono::nanoseconds(0)).count();
}

// Where the telnet reader stands between two bytes: data, or inside a command.
enum class TTelnetState { kData, kCommand, kOption, kSub, kSubCommand };

struct TSession {
  std::uint16_t port = 0;
  int listenFd = -1;
  int fd = -1;
  std::optional<std::int64_t> accepted;
  bool closed = false;
  TTelnetState telnet = TTelnetState::kData;
  std::string received;             // the data bytes, commands removed
  std::vector<std::int64_t> lines;  // when the first byte of each line arrived
  // With --steps: the kernel's stamp of each line's first byte, and when each reply was sent.
  std::vector<std::int64_t> arrivals;
  std::vector<std::int64_t> repliesSent;
  std::size_t repliesQueued = 0;
  // With --answer-delay: when each reply fell due, and the delay it was given.
  std::vector<std::int64_t> answersDue;
  std::vector<std::int64_t> answerDelays;
  bool inLine = false;
  std::string pending;  // replies not yet taken by the kernel
  bool watchingWrites = false;
  bool flooder = false;
  bool flooding = false;
  std::size_t floodAt = 0;
  std::int64_t floodFrom = 0;
  std::int64_t floodTo = 0;
};

// What an epoll event is about: the kind in the high half of its data, a host's index in the low.
enum class TSource : std::uint32_t { kListener, kSession, kStdin, kSignal };

epoll_data_t Tag(TSource Source, std::size_t Index) {
  epoll_data_t data{};
  data.u64 = (static_cast<std::uint64_t>(Source) << 32) | Index;
  return data;
}

struct TOptions {
  std::size_t count = 0;
  std::string expectPath;
  std::optional<std::size_t> flood;
  std::optional<double> seconds;
  bool steps = false;
  std::optional<TAnswerDelay> answerDelay;
};

std::optional<TOptions> ReadOptions(int Argc, char** Argv) {
  TOptions options;
  for (int i = 1; i < Argc; ++i) {
    const std::string_view name = Argv[i];
    if (name == "--steps") {
      options.steps = true;
      continue;
    }
    if (i + 1 == Argc) {
      return std::nullopt;
    }
    const std::string value = Argv[++i];
    if (name == "--count") {
      options.count = std::stoul(value);
    } else if (name == "--expect") {
      options.expectPath = value;
    } else if (name == "--flood") {
      options.flood = std::stoul(value);
    } else if (name == "--seconds") {
      options.seconds = std::stod(value);
    } else if (name == "--answer-delay") {
      options.answerDelay = ReadAnswerDelay(value);
      if (!options.answerDelay) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (options.count == 0 || options.expectPath.empty() ||
      (options.flood && *options.flood >= options.count) ||
      (options.answerDelay && !options.steps)) {
    return std::nullopt;
  }
  return options;
}

// The command file as the utility sends it: each line and its line feed, carriage returns dropped.
std::optional<std::string> ExpectedBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string bytes;
  for (const char c : text.str()) {
    if (c != '\r') {
      bytes += c;
    }
  }
  if (!bytes.empty() && bytes.back() != '\n') {
    bytes += '\n';
  }
  return bytes;
}

std::string Escaped(std::string_view Text) {
  std::string out;
  for (const char c : Text.substr(0, 120)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

class THosts {
 public:
  THosts(const TOptions& Options, std::string Expected)
      : expected_(std::move(Expected)),
        steps_(Options.steps),
        answerDelay_(Options.answerDelay),
        flood_(Options.flood
                   ? FloodText(kFloodShapes[0], 0, FloodUnits(kFloodShapes[0], kFloodBytes))
                   : std::string()) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    sessions_.resize(Options.count);
    if (Options.flood) {
      sessions_[*Options.flood].flooder = true;
    }
  }

  // Opens every host's port and the loop's other sources; false (with a message) on failure.
  bool Open() {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      if (!Listen(sessions_[i])) {
        return false;
      }
      if (!Watch(sessions_[i].listenFd, EPOLLIN, TSource::kListener, i)) {
        std::perror("bench_hosts: epoll_ctl");
        return false;
      }
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);
    // Standard input may be a terminal, a pipe, or /dev/null, which epoll refuses: then only the
    // other ends apply.
    Watch(STDIN_FILENO, EPOLLIN, TSource::kStdin, 0);
    return signals >= 0 && Watch(signals, EPOLLIN, TSource::kSignal, 0);
  }

  void PrintPorts() const {
    for (const TSession& session : sessions_) {
      std::printf("port %u\n", static_cast<unsigned>(session.port));
    }
    std::printf("ready\n");
    std::fflush(stdout);
  }

  void Run(std::optional<double> Seconds) {
    const std::int64_t deadline =
        Seconds ? Now() + static_cast<std::int64_t>(*Seconds * 1e9) : INT64_MAX;
    epoll_event events[kMaxEvents];
    while (!stop_ && (closed_ < sessions_.size())) {
      const std::int64_t now = Now();
      const std::int64_t left = deadline - now;
      if (left <= 0) {
        break;
      }
      // Whole milliseconds for the deadline, at most a second; to the nanosecond for an answer.
      std::int64_t timeout = std::min<std::int64_t>(left / 1000000 + 1, 1000) * 1000000;
      if (!dueAnswers_.empty()) {
        timeout = std::clamp<std::int64_t>(dueAnswers_.top().first - now, 0, timeout);
      }
      const timespec wait = Duration(timeout);
      const int n = ::epoll_pwait2(epoll_, events, kMaxEvents, &wait, nullptr);
      // Every line in this batch of events had arrived by now: stamping each at its own recv()
      // would add the time this loop spent on the lines before it to the utility's overruns.
      const std::int64_t ready = Now();
      AnswerDue();
      for (int i = 0; i < n; ++i) {
        Dispatch(events[i], ready);
      }
    }
  }

  void PrintReport() const {
    std::size_t accepted = 0;
    std::size_t exact = 0;
    std::vector<double> waits;
    std::vector<double> flooderWaits;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      const TSession& session = sessions_[i];
      accepted += session.accepted ? 1 : 0;
      if (session.received == expected_) {
        ++exact;
      } else {
        std::printf("wrong %zu %u %zu %s\n", i, static_cast<unsigned>(session.port),
                    session.received.size(), Escaped(session.received).c_str());
      }
      const std::vector<double> overruns = steps_ ? StepLatencies(session) : Overruns(session);
      auto& into = session.flooder ? flooderWaits : waits;
      into.insert(into.end(), overruns.begin(), overruns.end());
    }
    std::printf("hosts %zu accepted %zu closed %zu exact %zu\n", sessions_.size(), accepted,
                closed_, exact);
    const auto print = [](const char* Name, const std::vector<double>& Values) {
      std::printf("%s %zu median %.3f p99 %.3f worst %.3f\n", Name, Values.size(), Median(Values),
                  Percentile(Values, 99), Worst(Values));
    };
    if (!steps_) {
      print("waits", waits);
    } else {
      print("steps", waits);
      if (!flood_.empty()) {
        print("flooder-steps", flooderWaits);
        PrintSpans();
      }
    }
    if (!flood_.empty()) {
      std::printf("flooder worst %.3f sent %zu\n", Worst(flooderWaits), floodSent_);
    }
    if (answerDelay_) {
      PrintAnswers();
    }
    std::printf("end\n");
    std::fflush(stdout);
  }

 private:
  static std::vector<double> Overruns(const TSession& Session) {
    std::vector<double> overruns;
    if (!Session.accepted || Session.lines.empty()) {
      return overruns;
    }
    overruns.push_back(MsBetween(*Session.accepted, Session.lines[0]) - kConnectWaitMs);
    for (std::size_t i = 1; i < Session.lines.size(); ++i) {
      overruns.push_back(MsBetween(Session.lines[i - 1], Session.lines[i]) - kLinePauseMs);
    }
    return overruns;
  }

  // Each reply's send to the arrival of the line that followed it.
  static std::vector<double> StepLatencies(const TSession& Session) {
    std::vector<double> latencies;
    for (std::size_t i = 1; i < Session.arrivals.size() && i <= Session.repliesSent.size(); ++i) {
      latencies.push_back(MsBetween(Session.repliesSent[i - 1], Session.arrivals[i]));
    }
    return latencies;
  }

  // Whether the flood was really beside the other hosts' steps.
  void PrintSpans() const {
    std::int64_t origin = INT64_MAX;
    std::int64_t stepsFrom = INT64_MAX;
    std::int64_t stepsTo = 0;
    const TSession* flooder = nullptr;
    for (const TSession& session : sessions_) {
      origin = std::min(origin, session.accepted.value_or(INT64_MAX));
      if (session.flooder) {
        flooder = &session;
      } else if (!session.repliesSent.empty() && !session.arrivals.empty()) {
        stepsFrom = std::min(stepsFrom, session.repliesSent.front());
        stepsTo = std::max(stepsTo, session.arrivals.back());
      }
    }
    if (flooder == nullptr || origin == INT64_MAX || stepsFrom == INT64_MAX) {
      return;
    }
    std::printf("spans %.3f %.3f %.3f %.3f\n", MsBetween(origin, flooder->floodFrom),
                MsBetween(origin, flooder->floodTo), MsBetween(origin, stepsFrom),
                MsBetween(origin, stepsTo));
  }

  // The delays the hosts were given, and how closely this loop kept them.
  void PrintAnswers() const {
    std::vector<double> delays;
    std::vector<double> late;
    double longest = 0;
    for (const TSession& session : sessions_) {
      double sum = 0;
      for (const std::int64_t delay : session.answerDelays) {
        delays.push_back(static_cast<double>(delay) / 1e6);
        sum += delays.back();
      }
      longest = std::max(longest, sum);
      for (std::size_t i = 0; i < session.answersDue.size() && i < session.repliesSent.size();
           ++i) {
        late.push_back(MsBetween(session.answersDue[i], session.repliesSent[i]));
      }
    }
    const auto least = delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end());
    std::printf(
        "answers %zu delay-min %.3f delay-median %.3f delay-max %.3f longest-host %.3f "
        "late-median %.3f late-p99 %.3f late-worst %.3f\n",
        delays.size(), least, Median(delays), Worst(delays), longest, Median(late),
        Percentile(late, 99), Worst(late));
  }

  static bool Listen(TSession& Session) {
    TListenSocket listener({.Backlog = 4, .NonBlocking = true});
    if (!listener.Ok()) {
      std::fprintf(stderr, "bench_hosts: %s\n", listener.Error().c_str());
      return false;
    }
    Session.port = listener.Port();
    Session.listenFd = listener.Release();
    return true;
  }

  bool Watch(int Fd, std::uint32_t Events, TSource Source, std::size_t Index) {
    epoll_event event{Events, Tag(Source, Index)};
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, Fd, &event) == 0;
  }

  // A system call per line costs the other hosts' stamps: the watch changes only when it must.
  void WatchWrites(TSession& Session, bool Writes) {
    if (Session.watchingWrites == Writes) {
      return;
    }
    Session.watchingWrites = Writes;
    const std::size_t index = static_cast<std::size_t>(&Session - sessions_.data());
    epoll_event event{EPOLLIN | (Writes ? EPOLLOUT : 0u), Tag(TSource::kSession, index)};
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, Session.fd, &event);
  }

  void Dispatch(const epoll_event& Event, std::int64_t Ready) {
    const auto source = static_cast<TSource>(Event.data.u64 >> 32);
    const std::size_t index = Event.data.u64 & 0xffffffffu;
    switch (source) {
      case TSource::kListener:
        Accept(sessions_[index], Ready);
        break;
      case TSource::kSession:
        if ((Event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
          Receive(sessions_[index], Ready);
        }
        if ((Event.events & EPOLLOUT) != 0 && !sessions_[index].closed) {
          Flush(sessions_[index]);
        }
        break;
      case TSource::kStdin: {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
          stop_ = true;
        }
        break;
      }
      case TSource::kSignal:
        stop_ = true;
        break;
    }
  }

  void Accept(TSession& Session, std::int64_t Ready) {
    const int fd = ::accept4(Session.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      return;
    }
    Session.accepted = Ready;
    Session.fd = fd;
    if (steps_) {
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    // One session per host: the port closes once it has it.
    ::close(Session.listenFd);
    Session.listenFd = -1;
    Watch(fd, EPOLLIN, TSource::kSession, static_cast<std::size_t>(&Session - sessions_.data()));
    Queue(Session, kNegotiation);
  }

  void Receive(TSession& Session, std::int64_t Ready) {
    std::int64_t arrival = Ready;
    ssize_t n = 0;
    if (steps_) {
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      iovec data{input_.data(), input_.size()};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      n = ::recvmsg(Session.fd, &message, 0);
      if (n > 0) {
        arrival = KernelArrival(message);
      }
    } else {
      n = ::recv(Session.fd, input_.data(), input_.size(), 0);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    if (n <= 0) {
      Close(Session);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
      if (IsData(Session, byte)) {
        TakeData(Session, static_cast<char>(byte), Ready, arrival);
      }
    }
  }

  // Steps the telnet reader over Byte; true when Byte is data.
  static bool IsData(TSession& Session, unsigned char Byte) {
    switch (Session.telnet) {
      case TTelnetState::kData:
        if (Byte == telnet::IAC) {
          Session.telnet = TTelnetState::kCommand;
          return false;
        }
        return true;
      case TTelnetState::kCommand:
        if (Byte == telnet::IAC) {
          Session.telnet = TTelnetState::kData;
          return true;  // an escaped 255
        }
        Session.telnet = Byte == telnet::SB                             ? TTelnetState::kSub
                         : Byte >= telnet::WILL && Byte <= telnet::DONT ? TTelnetState::kOption
                                                                        : TTelnetState::kData;
        return false;
      case TTelnetState::kOption:
        Session.telnet = TTelnetState::kData;
        return false;
      case TTelnetState::kSub:
        if (Byte == telnet::IAC) {
          Session.telnet = TTelnetState::kSubCommand;
        }
        return false;
      case TTelnetState::kSubCommand:
        Session.telnet = Byte == telnet::SE ? TTelnetState::kData : TTelnetState::kSub;
        return false;
    }
    return false;
  }

  void TakeData(TSession& Session, char Byte, std::int64_t Ready, std::int64_t Arrival) {
    if (!Session.inLine) {
      Session.inLine = true;
      Session.lines.push_back(Ready);
      if (steps_) {
        Session.arrivals.push_back(Arrival);
      }
    }
    Session.received += Byte;
    if (Byte != '\n') {
      return;
    }
    Session.inLine = false;
    if (answerDelay_) {
      // A modem's own time to answer, from the arrival of the line.
      const std::size_t index = static_cast<std::size_t>(&Session - sessions_.data());
      const std::int64_t delay = AnswerDelay(*answerDelay_, index, Session.answersDue.size());
      const std::int64_t due = std::max(
          Arrival + delay, Session.answersDue.empty() ? INT64_MIN : Session.answersDue.back());
      Session.answerDelays.push_back(delay);
      Session.answersDue.push_back(due);
      dueAnswers_.emplace(due, index);
    } else {
      Answer(Session);
    }
    if (Session.flooder && Session.lines.size() == 1) {
      Session.flooding = true;
      Session.floodFrom = Now();
      WatchWrites(Session, true);
    }
  }

  void Answer(TSession& Session) {
    ++Session.repliesQueued;
    Queue(Session, kReply);
  }

  // Sends every delayed reply that has fallen due.
  void AnswerDue() {
    while (!dueAnswers_.empty() && dueAnswers_.top().first <= Now()) {
      TSession& session = sessions_[dueAnswers_.top().second];
      dueAnswers_.pop();
      if (!session.closed) {
        Answer(session);
      }
    }
  }

  void Queue(TSession& Session, const std::string& Bytes) {
    const bool idle = Session.pending.empty() && !Session.flooding;
    Session.pending += Bytes;
    if (idle) {
      Flush(Session);
    }
  }

  // Sends what waits: the replies first, then the next slice of a flood. Asks for a writable
  // event while anything is left.
  void Flush(TSession& Session) {
    if (!Session.pending.empty()) {
      const ssize_t n =
          ::send(Session.fd, Session.pending.data(), Session.pending.size(), MSG_NOSIGNAL);
      if (n > 0) {
        Session.pending.erase(0, static_cast<std::size_t>(n));
        if (steps_ && Session.pending.empty()) {
          // Stamped once the kernel has the whole reply: from then on the wait is the utility's.
          Session.repliesSent.resize(Session.repliesQueued, Now());
        }
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        Close(Session);
        return;
      }
    }
    if (Session.pending.empty() && Session.flooding) {
      const std::size_t slice = std::min(kFloodSlice, flood_.size() - Session.floodAt);
      const ssize_t n = ::send(Session.fd, flood_.data() + Session.floodAt, slice, MSG_NOSIGNAL);
      if (n > 0) {
        Session.floodAt += static_cast<std::size_t>(n);
        floodSent_ += static_cast<std::size_t>(n);
        Session.flooding = Session.floodAt < flood_.size();
        if (!Session.flooding) {
          Session.floodTo = Now();
        }
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        Close(Session);
        return;
      }
    }
    WatchWrites(Session, !Session.pending.empty() || Session.flooding);
  }

  void Close(TSession& Session) {
    ::close(Session.fd);
    Session.fd = -1;
    Session.closed = true;
    if (Session.flooding) {
      Session.floodTo = Now();
    }
    Session.flooding = false;
    ++closed_;
  }

  std::string expected_;
  bool steps_ = false;
  std::optional<TAnswerDelay> answerDelay_;
  // The delayed replies not yet sent: when each falls due, and its host; the earliest on top.
  std::priority_queue<std::pair<std::int64_t, std::size_t>,
                      std::vector<std::pair<std::int64_t, std::size_t>>, std::greater<>>
      dueAnswers_;
  std::string flood_;
  int epoll_ = -1;
  std::vector<TSession> sessions_;
  std::string input_ = std::string(kReadSize, '\0');
  std::size_t closed_ = 0;
  std::size_t floodSent_ = 0;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TOptions> options = ReadOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: bench_hosts --count N --expect FILE [--flood INDEX] [--seconds S] "
                 "[--steps [--answer-delay MIN-MAX]]\n");
    return 2;
  }
  const std::optional<std::string> expected = ExpectedBytes(options->expectPath);
  if (!expected) {
    std::fprintf(stderr, "bench_hosts: cannot read %s\n", options->expectPath.c_str());
    return 1;
  }
  RaiseOpenFilesLimit();
  if (options->answerDelay) {
    // The loop's waits end when the next answer is due, not up to 50 us after it.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
  // The flood is made before the ports are announced, so making it is never timed.
  THosts hosts(*options, *expected);
  if (!hosts.Open()) {
    return 1;
  }
  hosts.PrintPorts();
  hosts.Run(options->seconds);
  hosts.PrintReport();
  return 0;
}
