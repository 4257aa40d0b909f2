#include "HostProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace {

BenchClock::time_point FromNanoseconds(std::int64_t Ns) {
  return BenchClock::time_point(std::chrono::nanoseconds(Ns));
}

}  // namespace

THostProcess::THostProcess(const std::vector<std::string>& Args) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  TLaunch launch;
  launch.Argv = {TTU_FLOOD_HOST};
  launch.StdIn = in[0];
  launch.StdOut = out[1];
  launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
  std::string error;
  const bool started = process_.Start(launch, &error);
  ::close(in[0]);
  ::close(out[1]);
  toHost_ = in[1];
  fromHost_ = out[0];
  if (!started) {
    throw std::runtime_error(error);
  }
  // The first line is "port P".
  std::string line;
  char c = 0;
  while (::read(fromHost_, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  if (line.rfind("port ", 0) != 0) {
    throw std::runtime_error("the host did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

THostProcess::~THostProcess() {
  if (process_.Pid() > 0) {
    Finish();
  }
}

THostReport THostProcess::Finish() {
  ::close(toHost_);  // the host's cue to report and exit
  const std::string text = ReadToEnd(fromHost_);
  ::close(fromHost_);
  process_.Wait();

  THostReport report;
  std::istringstream lines(text);
  std::string kind;
  std::int64_t time = 0;
  while (lines >> kind) {
    if (kind == "total") {
      lines >> report.floodBytes;
      continue;
    }
    lines >> time;
    if (kind == "accept") {
      report.accepted = FromNanoseconds(time);
    } else if (kind == "sent") {
      std::uint64_t bytes = 0;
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
