#pragma once
// The benchmarks' side of bench_flood_host (FloodHost.cpp), and of other helper programs: they run
// as child processes, so their CPU time and memory stay out of the figures of the utility.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

using BenchClock = std::chrono::steady_clock;

// What the host saw, on the benchmark's own clock.
struct THostReport {
  struct Piece {
    BenchClock::time_point time;
    std::size_t bytes;
  };
  std::optional<BenchClock::time_point> accepted;
  std::optional<BenchClock::time_point> sent;  // the last byte of a finite flood went out
  std::optional<BenchClock::time_point> closed;
  std::uint64_t floodBytes = 0;  // handed to the kernel in all
  std::vector<Piece> received;   // each piece of data as it arrived
};

class THostProcess {
 public:
  // Starts bench_flood_host with Args and waits for the port it listens on.
  explicit THostProcess(const std::vector<std::string>& Args);
  ~THostProcess();
  THostProcess(const THostProcess&) = delete;
  THostProcess& operator=(const THostProcess&) = delete;

  std::uint16_t Port() const { return port_; }

  // Ends the host and returns what it saw.
  THostReport Finish();

 private:
  TProcess process_;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::uint16_t port_ = 0;
};
