// A host that floods the session: 64 MiB of numbered 80-column CR LF lines, sent by
// bench_flood_host (a process of its own) from the moment it accepts the connection.
//
// - Drain time: from the host's accept to the moment the last byte reached the window's reply
//   log handler (the handler is wrapped to count bytes). The same host program feeding a raw TCP
//   reader (`nc -d` to /dev/null) gives the yardstick, measured three times in the same run,
//   from the accept to nc's exit at the end of the stream; the median is used.
// - Log: once drained, the reply log must hold exactly the last 1025 lines, each one checked.
// - Responsiveness: a 10 ms single-shot timer on the GUI thread, re-armed each time it fires; its
//   lateness (firing time minus due time) is how long any event waits for the window during the
//   flood. The worst lateness over the flood is reported.
// - Memory: the peak resident set of this process (getrusage ru_maxrss), which is the utility
//   only: the 64 MiB payload lives in the host process.
//
// RUN plays a one-line command file, so the flood is handled first inside the run's waits and
// then in the main event loop, as it would be for an operator.

#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "FloodText.h"
#include "HostProcess.h"
#include "Measure.h"

namespace {

// 64 MiB, rounded up to whole lines.
constexpr std::uint64_t kFloodLines = ((64u << 20) + kFloodLineBytes - 1) / kFloodLineBytes;
constexpr std::uint64_t kFloodBytes = kFloodLines * kFloodLineBytes;
constexpr std::int32_t kLogLines = TForm1::kMaxLogLines + 1;
constexpr int kRawReaderRounds = 3;
constexpr std::chrono::milliseconds kProbeInterval{10};
constexpr std::chrono::seconds kGiveUpAfter{300};

// Targets: drain time as a multiple of the raw reader's; peak resident set. The window counts as
// responsive while no event waits longer than a person notices (about 100 ms).
constexpr double kDrainRatioTarget = 10;
constexpr double kPeakRssTargetMb = 150;
constexpr double kResponsiveLatenessMs = 100;

// The raw reader's drain time: accept to nc's exit.
double RawReaderMs() {
  THostProcess host({"--lines", std::to_string(kFloodLines), "--close"});
  const int status = RunToExit({"nc", "-d", "127.0.0.1", std::to_string(host.Port())});
  const BenchClock::time_point ended = BenchClock::now();
  const THostReport report = host.Finish();
  if (status != 0 || !report.accepted || report.floodBytes != kFloodBytes) {
    throw std::runtime_error("nc did not read the whole flood");
  }
  return Milliseconds(ended - *report.accepted).count();
}

// Fires every 10 ms on the GUI thread and records how late it was.
class TLatenessProbe {
 public:
  TLatenessProbe() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const BenchClock::time_point now = BenchClock::now();
      samples_.push_back({due_, Milliseconds(now - due_).count()});
      Arm();
    });
    Arm();
  }

  // The worst lateness of the timeouts that fell due between From and To.
  double WorstMs(BenchClock::time_point From, BenchClock::time_point To) const {
    double worst = 0;
    for (const auto& [due, lateMs] : samples_) {
      if (due >= From && due <= To) {
        worst = std::max(worst, lateMs);
      }
    }
    return worst;
  }

 private:
  void Arm() {
    due_ = BenchClock::now() + kProbeInterval;
    timer_.start(kProbeInterval);
  }

  QTimer timer_;
  BenchClock::time_point due_;
  std::vector<std::pair<BenchClock::time_point, double>> samples_;
};

// The reply log holds exactly the flood's last 1025 lines.
bool LogHoldsTheLastLines(const TForm1& Form) {
  const auto& lines = Form.RichEdit1->Lines();
  if (lines.Count() != kLogLines) {
    return false;
  }
  for (std::int32_t i = 0; i < kLogLines; ++i) {
    if (lines.Strings(i) != FloodLine(kFloodLines - kLogLines + static_cast<std::uint64_t>(i))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  std::printf(
      "bench_flood: %llu lines of 80 bytes (%.1f MiB) from a host in its own process "
      "(load average %s)\n\n",
      static_cast<unsigned long long>(kFloodLines), kFloodBytes / 1048576.0, LoadAverage().c_str());

  std::vector<double> rawMs;
  for (int i = 0; i < kRawReaderRounds; ++i) {
    rawMs.push_back(RawReaderMs());
  }

  TBenchWindow window;
  TForm1& form = window.Form();
  window.ChooseCommandFile("AT&V\r\n");
  THostProcess host({"--lines", std::to_string(kFloodLines)});
  window.UseHost(host.Port());

  // Counts what reaches the reply log's handler and notes when the last byte did.
  std::uint64_t delivered = 0;
  std::optional<BenchClock::time_point> drained;
  QEventLoop untilDrained;
  auto logHandler = form.TnEmulVT1->OnDataAvailable;
  form.TnEmulVT1->OnDataAvailable = [&](TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len) {
    logHandler(Sender, Buffer, Len);
    delivered += static_cast<std::uint64_t>(Len);
    if (delivered >= kFloodBytes && !drained) {
      drained = BenchClock::now();
      untilDrained.quit();
    }
  };

  const double rssBeforeMb = PeakRssMb();
  const Milliseconds cpu0 = CpuTime(RUSAGE_SELF);
  TLatenessProbe probe;
  form.Button_Run->Click();
  if (!drained) {
    QTimer::singleShot(kGiveUpAfter, &untilDrained, &QEventLoop::quit);
    untilDrained.exec();
  }
  const Milliseconds cpu1 = CpuTime(RUSAGE_SELF);
  const double rssPeakMb = PeakRssMb();
  const THostReport report = host.Finish();
  if (!drained || !report.accepted) {
    std::printf("FAIL: the utility took %llu of %llu bytes in %lld s\n",
                static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(kFloodBytes),
                static_cast<long long>(kGiveUpAfter.count()));
    return 0;
  }

  const double drainMs = Milliseconds(*drained - *report.accepted).count();
  const double rawMedianMs = Median(rawMs);
  const double ratio = drainMs / rawMedianMs;
  const bool logRight = LogHoldsTheLastLines(form);
  const double worstLateMs = probe.WorstMs(*report.accepted, *drained);

  std::printf("%-44s %12s   %-14s\n", "", "figure", "target");
  std::printf("%-44s %9.1f ms\n", "raw reader (nc) drain, median of 3", rawMedianMs);
  std::printf("  (each: %.1f, %.1f, %.1f ms)\n", rawMs[0], rawMs[1], rawMs[2]);
  std::printf("%-44s %9.1f ms\n", "utility drain", drainMs);
  std::printf("%-44s %9.1f x    %-14s %s\n", "  ratio to the raw reader", ratio, "<= 10 x",
              Verdict(ratio <= kDrainRatioTarget));
  std::printf("%-44s %9.1f MB/s\n", "  utility throughput", kFloodBytes / 1e6 / (drainMs / 1e3));
  std::printf("%-44s %9.1f ms   (%.0f %% of one core)\n", "  utility CPU, RUN pressed to drained",
              (cpu1 - cpu0).count(), (cpu1 - cpu0).count() / drainMs * 100);
  std::printf("%-44s %12s   %-14s %s\n", "log holds exactly the last 1025 lines",
              logRight ? "yes" : "no", "yes", Verdict(logRight));
  std::printf("%-44s %9.1f ms   %-14s %s\n", "worst lateness of a 10 ms GUI timer", worstLateMs,
              "< 100 ms", Verdict(worstLateMs < kResponsiveLatenessMs));
  std::printf("%-44s %9.1f MB\n", "peak RSS before RUN", rssBeforeMb);
  std::printf("%-44s %9.1f MB   %-14s %s\n", "peak RSS after the flood", rssPeakMb, "< 150 MB",
              Verdict(rssPeakMb < kPeakRssTargetMb));
  if (!window.Errors().empty()) {
    std::printf("WARNING: the error display showed: %s\n", window.Errors().front().c_str());
  }
  return 0;
}
