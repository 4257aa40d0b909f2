/*
 * Starts bench_flood_host as a child process and turns its text report into clock readings the
 * benchmark can subtract from its own. The constructor waits for the port line, so a caller can
 * connect at once; Finish then collects everything the host recorded.
 */
#include "HostProcess.h"

#include <sstream>
#include <stdexcept>

namespace {

BenchClock::time_point FromNanoseconds(std::int64_t Ns) {
  return BenchClock::time_point(std::chrono::nanoseconds(Ns));
}

TLaunch FloodHost(const std::vector<std::string>& Args) {
  TLaunch launch;
  launch.Argv = {TTU_FLOOD_HOST};
  launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
  return launch;
}

}  // namespace

THostProcess::THostProcess(const std::vector<std::string>& Args) : host_(FloodHost(Args)) {
  // The first line is "port P".
  const std::string line = host_.ReadLine();
  if (line.rfind("port ", 0) != 0) {
    throw std::runtime_error("the host did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

THostReport THostProcess::Finish() {
  const std::string text = host_.Finish();  // closing its input is the host's cue to report

  THostReport report;
  std::istringstream lines(text);
  std::string kind;
  std::int64_t time = 0;
  while (lines >> kind) {
    if (kind == "total") {
      // This line carries no time, so it is handled before the time is read; "total 240" would
      // otherwise give 240 as a time.
      lines >> report.floodBytes;
      continue;
    }
    lines >> time;
    if (kind == "accept") {
      report.accepted = FromNanoseconds(time);
    } else if (kind == "sent") {
      std::uint64_t bytes = 0;
      // Read only to step past it, or the count would be taken as the next line's kind.
      lines >> bytes;
      report.sent = FromNanoseconds(time);
    } else if (kind == "recv") {
      std::size_t bytes = 0;
      lines >> bytes;
      report.received.push_back({FromNanoseconds(time), bytes});
    } else if (kind == "closed") {
      report.closed = FromNanoseconds(time);
    }
  }
  return report;
}
