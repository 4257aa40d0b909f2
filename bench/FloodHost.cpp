// The far end of the benchmarks' sessions, in a process of its own so that its CPU time, its
// memory (a flood's payload) and its thread are never counted against the utility.
//
//   bench_flood_host [--lines N] [--shape lines|long|short] [--repeat] [--close]
//
// Listens on 127.0.0.1 at an ephemeral port and prints "port P". Accepts one connection. Without
// --lines the host stays quiet; with it, it sends N numbered units of text of the given shape
// (FloodText.h; 80-column lines unless told) as fast as the reader takes them, again and again
// with --repeat, and with --close ends its side of the session once they are out. It records when
// each piece of received data arrived.
//
// When its standard input ends (the benchmark closes it), it prints what it saw and exits:
//   accept T            the connection was accepted
//   sent T BYTES        the last byte of the flood was handed to the kernel
//   recv T BYTES        one piece of received data
//   closed T            the reader closed the session
//   total BYTES         bytes of flood handed to the kernel in all
// Times are nanoseconds of CLOCK_MONOTONIC (std::chrono::steady_clock), which every process on
// the machine shares, so the benchmark can set them against its own clock readings.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "FloodText.h"
#include "support/ListenSocket.h"

namespace {

// The most handed to send() at once.
constexpr std::size_t kWriteSlice = 1 << 20;
constexpr std::size_t kReadSize = 64 * 1024;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t lines = 0;
  const TFloodShapeInfo* shape = &kFloodShapes[0];
  bool repeat = false;
  bool closeWhenSent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--lines" && i + 1 < argc) {
      lines = std::stoull(argv[++i]);
    } else if (arg == "--shape" && i + 1 < argc) {
      shape = &FloodShapeNamed(argv[++i]);
    } else if (arg == "--repeat") {
      repeat = true;
    } else if (arg == "--close") {
      closeWhenSent = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_flood_host [--lines N] [--shape lines|long|short] [--repeat] "
                   "[--close]\n");
      return 2;
    }
  }

  // The whole payload is made before the port is announced, so making it is never timed.
  const std::string flood = FloodText(*shape, 0, lines);
  TListenSocket listener;
  if (!listener.Ok()) {
    std::fprintf(stderr, "bench_flood_host: %s\n", listener.Error().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(listener.Port()));
  std::fflush(stdout);
  const int listenFd = listener.Release();  // closed once the one connection is accepted

  std::string report;
  int connFd = -1;
  bool accepted = false;
  std::size_t floodAt = 0;
  std::uint64_t total = 0;
  bool flooding = !flood.empty();
  std::string input(kReadSize, '\0');
  for (;;) {
    // Once the one connection has closed, only standard input is watched (poll skips fd -1).
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {accepted ? connFd : listenFd, POLLIN, 0}};
    if (accepted && flooding) {
      fds[1].events |= POLLOUT;
    }
    if (::poll(fds, 2, -1) < 0) {
      continue;  // interrupted
    }
    if (fds[0].revents != 0) {
      break;  // standard input ended: the benchmark wants the report
    }
    if (!accepted) {
      if ((fds[1].revents & POLLIN) != 0) {
        connFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connFd >= 0) {
          report += "accept " + std::to_string(Now()) + "\n";
          accepted = true;
          ::close(listenFd);
        }
      }
      continue;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(connFd, input.data(), input.size(), 0);
      if (n > 0) {
        report += "recv " + std::to_string(Now()) + " " + std::to_string(n) + "\n";
      } else if (n == 0 || errno != EAGAIN) {
        report += "closed " + std::to_string(Now()) + "\n";
        ::close(connFd);
        connFd = -1;
        flooding = false;
        continue;
      }
    }
    if (flooding && (fds[1].revents & POLLOUT) != 0) {
      const std::size_t slice = std::min(kWriteSlice, flood.size() - floodAt);
      const ssize_t n = ::send(connFd, flood.data() + floodAt, slice, MSG_NOSIGNAL);
      if (n > 0) {
        floodAt += static_cast<std::size_t>(n);
        total += static_cast<std::uint64_t>(n);
      }
      if (floodAt == flood.size()) {
        if (repeat) {
          floodAt = 0;
        } else {
          flooding = false;
          report += "sent " + std::to_string(Now()) + " " + std::to_string(flood.size()) + "\n";
          if (closeWhenSent) {
            ::shutdown(connFd, SHUT_WR);
          }
        }
      }
    }
  }
  report += "total " + std::to_string(total) + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
