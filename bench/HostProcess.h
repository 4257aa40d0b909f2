#pragma once
// The benchmarks' side of bench_flood_host (FloodHost.cpp): it runs as a child process of its own
// (BenchChild.h), so its CPU time and memory stay out of the figures of the utility.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BenchChild.h"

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
  // Starts bench_flood_host with Args and waits for the port it listens on; throws
  // std::runtime_error when it does not come up.
  explicit THostProcess(const std::vector<std::string>& Args);

  std::uint16_t Port() const { return port_; }

  // Ends the host and returns what it saw.
  THostReport Finish();

 private:
  TPipedChild host_;
  std::uint16_t port_ = 0;
};
