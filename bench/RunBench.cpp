// A 20-line run as the operator plays it (RUN pressed on the offscreen window, command file chosen
// through the Open dialog), against a host in a process of its own (bench_flood_host):
//
// - CPU: the utility's process CPU time (getrusage RUSAGE_SELF: user + system, every thread of
//   the process) over the run's wall time, from right before RUN is pressed to the click's
//   return. The host runs in its own process, so none of its time is counted. The responsive
//   wait should sleep in the event loop, so a run against a quiet host should cost next to
//   nothing.
// - Pace: how far each wait overruns, as the host sees the lines arrive. The first line is timed
//   from a clock reading taken right before RUN is pressed (before Connect, so Connect's own time
//   counts against the 300 ms wait); each later line from the line before it (500 ms). The run's
//   end (the click's return, 500 ms after the last line) is shown too. Measured once against a
//   quiet host and once while the host floods the session with text as fast as it is read.
//
// The host process stamps arrivals with CLOCK_MONOTONIC, the same clock as steady_clock here.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "HostProcess.h"
#include "Measure.h"
#include "support/RunPace.h"

namespace {

constexpr int kRunLines = 20;
constexpr double kConnectWaitMs = Milliseconds(kConnectWait).count();
constexpr double kLinePauseMs = Milliseconds(kLinePause).count();
// Each line goes out in one send; a piece split by the network still arrives within a moment.
constexpr std::chrono::milliseconds kOneLineSpan{100};

// Targets: process CPU share of one core over the run; overrun of a wait on an idle machine
// (median, worst) and while the host floods the session (worst).
constexpr double kCpuShareTarget = 2.0;
constexpr double kQuietMedianTargetMs = 5;
constexpr double kQuietWorstTargetMs = 15;
constexpr double kFloodWorstTargetMs = 50;

std::string CommandFile() {
  std::string text;
  for (int i = 0; i < kRunLines; ++i) {
    text += "ATI" + std::to_string(i) + "\r\n";
  }
  return text;
}

struct TRunFigures {
  double wallMs = 0;
  double processCpuMs = 0;
  double mainThreadCpuMs = 0;
  double firstOverrunMs = 0;       // first line, from right before the click, minus 300 ms
  double firstFromAcceptMs = 0;    // first line from the host's accept, for comparison
  std::vector<double> overrunsMs;  // every wait the host sees: the first and the 19 pauses
  double endOverrunMs = 0;         // the click's return after the last line, minus 500 ms
  double floodMb = 0;              // what the host sent during the run
  bool linesAsSent = false;        // 20 pieces, one per line, with the lines' sizes
  std::size_t errors = 0;
};

// Presses RUN once against a fresh host started with HostArgs.
TRunFigures PlayRun(TBenchWindow& Window, const std::vector<std::string>& HostArgs) {
  THostProcess host(HostArgs);
  Window.UseHost(host.Port());
  const std::size_t errorsBefore = Window.Errors().size();

  const Milliseconds cpu0 = CpuTime(RUSAGE_SELF);
  const Milliseconds thread0 = CpuTime(RUSAGE_THREAD);
  const BenchClock::time_point clicked = BenchClock::now();
  Window.Form().Button_Run->Click();
  const BenchClock::time_point ended = BenchClock::now();
  const Milliseconds cpu1 = CpuTime(RUSAGE_SELF);
  const Milliseconds thread1 = CpuTime(RUSAGE_THREAD);
  const THostReport report = host.Finish();

  TRunFigures f;
  f.wallMs = Milliseconds(ended - clicked).count();
  f.processCpuMs = (cpu1 - cpu0).count();
  f.mainThreadCpuMs = (thread1 - thread0).count();
  f.floodMb = static_cast<double>(report.floodBytes) / 1e6;
  f.errors = Window.Errors().size() - errorsBefore;

  const std::vector<THostReport::Piece> pieces = Pieces(report.received, kOneLineSpan);
  f.linesAsSent = pieces.size() == kRunLines;
  for (std::size_t i = 0; f.linesAsSent && i < pieces.size(); ++i) {
    f.linesAsSent = pieces[i].bytes == ("ATI" + std::to_string(i) + "\n").size();
  }
  if (pieces.empty()) {
    return f;
  }
  f.firstOverrunMs = Milliseconds(pieces[0].time - clicked).count() - kConnectWaitMs;
  if (report.accepted) {
    f.firstFromAcceptMs = Milliseconds(pieces[0].time - *report.accepted).count();
  }
  f.overrunsMs.push_back(f.firstOverrunMs);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    f.overrunsMs.push_back(Milliseconds(pieces[i].time - pieces[i - 1].time).count() -
                           kLinePauseMs);
  }
  f.endOverrunMs = Milliseconds(ended - pieces.back().time).count() - kLinePauseMs;
  return f;
}

void PrintPaceRow(const char* Name, const TRunFigures& F, const char* Target, bool Met) {
  const double least =
      F.overrunsMs.empty() ? 0 : *std::min_element(F.overrunsMs.begin(), F.overrunsMs.end());
  std::printf("  %-10s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f   %-12s %s\n", Name, F.firstOverrunMs,
              F.firstFromAcceptMs, least, Median(F.overrunsMs), Worst(F.overrunsMs), F.endOverrunMs,
              Target, Verdict(Met));
}

}  // namespace

int main() {
  KillChildrenOnSignals();
  std::printf("bench_run: a %d-line run against a host in its own process (load average %s)\n\n",
              kRunLines, LoadAverage().c_str());
  TBenchWindow window;
  window.ChooseCommandFile(CommandFile());

  const TRunFigures quiet = PlayRun(window, {});
  // 65536 numbered lines (5 MiB), sent over and over for as long as the run lasts.
  const TRunFigures flooded = PlayRun(window, {"--lines", "65536", "--repeat"});

  const double share = quiet.processCpuMs / quiet.wallMs * 100;
  std::printf("CPU during a run against a quiet host\n");
  std::printf("  wall time of the run               %9.1f ms\n", quiet.wallMs);
  std::printf("  process CPU (user+sys, all threads) %8.1f ms\n", quiet.processCpuMs);
  std::printf("    of which the main thread          %8.1f ms\n", quiet.mainThreadCpuMs);
  std::printf("  share of one core                  %9.2f %%    target <= %.0f %%   %s\n\n", share,
              kCpuShareTarget, Verdict(share <= kCpuShareTarget));

  std::printf("Pace: overrun of each wait as the host sees the lines (ms)\n");
  std::printf("  %-10s %8s %8s %8s %8s %8s %8s   %-12s\n", "host", "first", "(accept)", "least",
              "median", "worst", "run end", "target");
  PrintPaceRow("quiet", quiet, "<5 / <15 ms",
               Median(quiet.overrunsMs) < kQuietMedianTargetMs &&
                   Worst(quiet.overrunsMs) < kQuietWorstTargetMs);
  PrintPaceRow("flooding", flooded, "<50 ms", Worst(flooded.overrunsMs) < kFloodWorstTargetMs);
  std::printf(
      "  first: first line after the click, minus 300 ms; (accept): first line after the host\n"
      "  accepted, not an overrun; least, median and worst over the first line and the 19\n"
      "  pauses; run end: the click's return after the last line, minus 500 ms. The tick count\n"
      "  counts whole milliseconds, so a wait may end up to 1 ms early.\n");
  std::printf("  flooding host sent %.0f MB during its run; the utility used %.0f %% of a core\n\n",
              flooded.floodMb, flooded.processCpuMs / flooded.wallMs * 100);

  if (!quiet.linesAsSent || !flooded.linesAsSent || quiet.errors + flooded.errors > 0) {
    std::printf(
        "WARNING: the host did not receive the %d lines one by one (quiet %s, flooding %s)"
        " or an error was shown (%zu)\n",
        kRunLines, quiet.linesAsSent ? "ok" : "wrong", flooded.linesAsSent ? "ok" : "wrong",
        quiet.errors + flooded.errors);
  }
  return 0;
}
