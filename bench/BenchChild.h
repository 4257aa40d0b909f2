#pragma once
// The one way the benchmarks start other programs: the utility, its hosts (bench_flood_host,
// bench_hosts) and the raw reader. Each runs in a process of its own, so that its CPU time and
// memory stay out of the figures it is compared with.
//
// Every child is a TBenchChild: it is stopped (SIGTERM, then SIGKILL) and reaped when it goes, at
// the end of its case or when an exception leaves, and, once KillChildrenOnSignals() has been
// called, killed when the benchmark itself is ended by SIGINT, SIGTERM or SIGHUP. A host that
// reports runs as a TPipedChild: its standard input is its cue to report, and its standard output
// the report.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/Process.h"

using BenchClock = std::chrono::steady_clock;

// From now on SIGINT, SIGTERM and SIGHUP kill every living TBenchChild, then end the benchmark as
// the signal would have.
void KillChildrenOnSignals();

class TBenchChild {
 public:
  TBenchChild() = default;
  // Starts the program at once; throws std::runtime_error when it cannot be started.
  explicit TBenchChild(const TLaunch& Launch);
  ~TBenchChild() { Stop(); }
  TBenchChild(const TBenchChild&) = delete;
  TBenchChild& operator=(const TBenchChild&) = delete;

  // Starts the program (a child still running from before is stopped first); false, with the
  // reason in Error, when it cannot be started.
  bool Start(const TLaunch& Launch, std::string* Error = nullptr);
  // Stops the child if it still runs and reaps it; its status and usage stay readable.
  void Stop();

  TProcess& Process() { return process_; }

 private:
  TProcess process_;
  std::size_t slot_ = 0;
  bool registered_ = false;
};

// A child whose standard input and output are pipes to the benchmark.
class TPipedChild {
 public:
  // Starts Launch with its standard input and output on pipes (Launch's StdIn and StdOut are
  // replaced); throws std::runtime_error when it cannot be started.
  explicit TPipedChild(TLaunch Launch);
  // Closes both pipes; the child is stopped and reaped.
  ~TPipedChild();
  TPipedChild(const TPipedChild&) = delete;
  TPipedChild& operator=(const TPipedChild&) = delete;

  // The next line the child wrote, without its line end; throws std::runtime_error when its
  // output ended first.
  std::string ReadLine();
  // Closes the child's standard input (its cue to report and exit), reads what it writes up to
  // its end and reaps it. Returns what it wrote after the lines read so far.
  std::string Finish();

  TProcess& Process() { return child_.Process(); }

 private:
  TBenchChild child_;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;  // read from the child, not yet returned
};
