// A host that floods the session with 64 MiB, sent by bench_flood_host (a process of its own)
// from the moment it accepts the connection, in three shapes (FloodText.h): numbered 80-column
// CR LF lines, runs of 4095 characters with no line end, and lines of one character.
//
// - Drain time: from the host's accept to the moment the last byte reached the window's reply
//   log handler (the handler is wrapped to count bytes). The same host program feeding a raw TCP
//   reader (`nc -d` to /dev/null) gives the yardstick, measured three times for each shape in the
//   same run, from the accept to nc's exit at the end of the stream; the median is used.
// - Log: once drained, the reply log must hold exactly the last 1025 lines, each one checked.
// - Responsiveness: a 10 ms single-shot timer on the GUI thread, re-armed each time it fires; its
//   lateness (firing time minus due time) is how long any event waits for the window during the
//   flood. The worst lateness over the flood is reported.
// - Memory: the peak resident set of this process (getrusage ru_maxrss), which is the utility
//   only: the payload lives in the host process. The log's view shows the last lines a portion a
//   frame, so it is read once the view shows the whole log.
//
// - Batch mode: the utility with --batch playing the same command file, its output to /dev/null,
//   timed like the raw reader (accept to exit) in the same rounds, on the 80-column flood.
//
// Each RUN plays a one-line command file, so the flood is handled first inside the run's waits
// and then in the main event loop, as it would be for an operator.

#include <sys/resource.h>

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "FloodText.h"
#include "HostProcess.h"
#include "Measure.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

namespace {

constexpr std::uint64_t kFloodBytes = 64u << 20;
constexpr std::int32_t kLogLines = TForm1::kMaxLogLines + 1;
constexpr int kRawReaderRounds = 3;
constexpr std::chrono::milliseconds kProbeInterval{10};
constexpr std::chrono::seconds kGiveUpAfter{300};
constexpr std::chrono::seconds kReaderGiveUpAfter{30};

// Targets: drain time as a multiple of the raw reader's, by shape; no event waits for the window
// longer than a frame or so; peak resident set.
constexpr double kResponsiveLatenessMs = 20;
constexpr double kPeakRssTargetMb = 40;
// Batch mode, which keeps no log and draws nothing, to the raw reader.
constexpr double kBatchRatioTarget = 1.5;

double DrainRatioTarget(TFloodShape Shape) {
  return Shape == TFloodShape::kShort ? 3 : 2;
}

std::vector<std::string> HostArgs(const TFloodShapeInfo& Shape) {
  return {"--shape", std::string(Shape.Name), "--lines",
          std::to_string(FloodUnits(Shape, kFloodBytes))};
}

// A reader process's drain time: from the host's accept to the reader's exit at the end of the
// stream; nothing when the reader ended with a status not in Accepted or the host could not hand
// over the whole flood.
std::optional<double> ReaderMs(const TFloodShapeInfo& Shape,
                               const std::function<std::vector<std::string>(std::uint16_t)>& Argv,
                               std::initializer_list<int> Accepted) {
  std::vector<std::string> args = HostArgs(Shape);
  args.push_back("--close");
  THostProcess host(args);
  TLaunch launch;
  launch.Argv = Argv(host.Port());
  launch.OutputPath = "/dev/null";
  TBenchChild reader;
  const std::optional<int> status =
      reader.Start(launch) ? reader.Process().WaitFor(kReaderGiveUpAfter) : std::nullopt;
  const BenchClock::time_point ended = BenchClock::now();
  reader.Stop();
  const THostReport report = host.Finish();
  if (!status || std::find(Accepted.begin(), Accepted.end(), ExitCode(*status)) == Accepted.end() ||
      !report.accepted || report.floodBytes != FloodUnits(Shape, kFloodBytes) * Shape.UnitBytes) {
    return std::nullopt;
  }
  return Milliseconds(ended - *report.accepted).count();
}

// The raw reader: nc to /dev/null.
double RawReaderMs(const TFloodShapeInfo& Shape) {
  const std::optional<double> ms =
      ReaderMs(Shape,
               [](std::uint16_t Port) {
                 return std::vector<std::string>{"nc", "-d", "127.0.0.1", std::to_string(Port)};
               },
               {0});
  if (!ms) {
    throw std::runtime_error("nc did not read the whole flood");
  }
  return *ms;
}

// The utility in batch mode playing CommandFile, its output to /dev/null. It ends when the host
// closes: with exit code 3 when that is before the file was played.
std::optional<double> BatchModeMs(const TFloodShapeInfo& Shape, const std::string& CommandFile) {
  return ReaderMs(Shape,
                  [&](std::uint16_t Port) {
                    return std::vector<std::string>{TTU_UTILITY, "--batch",  "--host",
                                                    "127.0.0.1", "--port",   std::to_string(Port),
                                                    "--file",    CommandFile};
                  },
                  {0, 3});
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

// The reply log holds exactly the last 1025 lines the flood completed. Runs with no line end are
// cut into lines of 4095 characters, and the last of them waits for one more character.
bool LogHoldsTheLastLines(const TForm1& Form, const TFloodShapeInfo& Shape) {
  const auto& lines = Form.RichEdit1->Lines();
  const std::uint64_t units = FloodUnits(Shape, kFloodBytes);
  const std::uint64_t completed = Shape.EndsLines ? units : units - 1;
  if (lines.Count() != kLogLines) {
    return false;
  }
  for (std::int32_t i = 0; i < kLogLines; ++i) {
    if (lines.Strings(i) !=
        FloodLine(Shape, completed - kLogLines + static_cast<std::uint64_t>(i))) {
      return false;
    }
  }
  return true;
}

struct TFloodFigures {
  std::vector<double> rawMs;
  std::vector<double> batchMs;  // batch mode, when measured and available
  double drainMs = 0;
  double cpuMs = 0;
  double worstLateMs = 0;
  bool logRight = false;
};

// Presses RUN against a host flooding Shape and waits until all of it reached the reply log.
std::optional<TFloodFigures> DrainInWindow(TBenchWindow& Window, const TFloodShapeInfo& Shape) {
  TForm1& form = Window.Form();
  THostProcess host(HostArgs(Shape));
  Window.UseHost(host.Port());
  const std::uint64_t floodBytes = FloodUnits(Shape, kFloodBytes) * Shape.UnitBytes;

  // Counts what reaches the reply log's handler and notes when the last byte did.
  std::uint64_t delivered = 0;
  std::optional<BenchClock::time_point> drained;
  QEventLoop untilDrained;
  const auto logHandler = form.TnEmulVT1->OnDataAvailable;
  form.TnEmulVT1->OnDataAvailable = [&](TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len) {
    logHandler(Sender, Buffer, Len);
    delivered += static_cast<std::uint64_t>(Len);
    if (delivered >= floodBytes && !drained) {
      drained = BenchClock::now();
      untilDrained.quit();
    }
  };

  const Milliseconds cpu0 = CpuTime(RUSAGE_SELF);
  TLatenessProbe probe;
  form.Button_Run->Click();
  if (!drained) {
    QTimer::singleShot(kGiveUpAfter, &untilDrained, &QEventLoop::quit);
    untilDrained.exec();
  }
  const Milliseconds cpu1 = CpuTime(RUSAGE_SELF);
  form.TnEmulVT1->OnDataAvailable = logHandler;
  const THostReport report = host.Finish();
  if (!drained || !report.accepted) {
    std::printf("FAIL: the utility took %llu of %llu bytes of %s in %lld s\n",
                static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(floodBytes), std::string(Shape.Name).c_str(),
                static_cast<long long>(kGiveUpAfter.count()));
    return std::nullopt;
  }
  TFloodFigures figures;
  figures.drainMs = Milliseconds(*drained - *report.accepted).count();
  figures.cpuMs = (cpu1 - cpu0).count();
  figures.worstLateMs = probe.WorstMs(*report.accepted, *drained);
  figures.logRight = LogHoldsTheLastLines(form, Shape);
  if (!ViewShowsTheLog(*form.RichEdit1)) {
    std::printf("WARNING: the log's view did not catch up with its lines\n");
  }
  return figures;
}

const char* Describe(TFloodShape Shape) {
  switch (Shape) {
    case TFloodShape::kLines:
      return "80-column lines";
    case TFloodShape::kLong:
      return "4095-byte runs, no line end";
    case TFloodShape::kShort:
      return "one-character lines";
  }
  return "";
}

void PrintFigures(const TFloodShapeInfo& Shape, const TFloodFigures& F) {
  const double rawMedianMs = Median(F.rawMs);
  const double ratio = F.drainMs / rawMedianMs;
  const double target = DrainRatioTarget(Shape.Shape);
  char targetText[32];
  std::snprintf(targetText, sizeof targetText, "<= %.0f x", target);
  std::printf("%s (%llu units of %zu bytes)\n", Describe(Shape.Shape),
              static_cast<unsigned long long>(FloodUnits(Shape, kFloodBytes)), Shape.UnitBytes);
  std::printf("%-44s %9.1f ms\n", "  raw reader (nc) drain, median of 3", rawMedianMs);
  std::printf("    (each: %.1f, %.1f, %.1f ms)\n", F.rawMs[0], F.rawMs[1], F.rawMs[2]);
  if (!F.batchMs.empty()) {
    const double batchRatio = Median(F.batchMs) / rawMedianMs;
    std::printf("%-44s %9.1f ms\n", "  batch mode drain, median of 3", Median(F.batchMs));
    std::printf("    (each: %.1f, %.1f, %.1f ms)\n", F.batchMs[0], F.batchMs[1], F.batchMs[2]);
    std::printf("%-44s %9.1f x    %-14s %s\n", "    ratio to the raw reader", batchRatio,
                "<= 1.5 x", Verdict(batchRatio <= kBatchRatioTarget));
  }
  std::printf("%-44s %9.1f ms\n", "  utility drain", F.drainMs);
  std::printf("%-44s %9.1f x    %-14s %s\n", "    ratio to the raw reader", ratio, targetText,
              Verdict(ratio <= target));
  std::printf("%-44s %9.1f ms   (%.0f %% of one core)\n", "    utility CPU, RUN to drained",
              F.cpuMs, F.cpuMs / F.drainMs * 100);
  std::printf("%-44s %12s   %-14s %s\n", "  log holds exactly the last 1025 lines",
              F.logRight ? "yes" : "no", "yes", Verdict(F.logRight));
  std::printf("%-44s %9.1f ms   %-14s %s\n", "  worst lateness of a 10 ms GUI timer", F.worstLateMs,
              "< 20 ms", Verdict(F.worstLateMs < kResponsiveLatenessMs));
}

}  // namespace

// bench_flood [SHAPE...]: the shapes named (lines, long, short), or all three.
int main(int argc, char** argv) {
  KillChildrenOnSignals();
  std::vector<const TFloodShapeInfo*> shapes;
  for (int i = 1; i < argc; ++i) {
    shapes.push_back(&FloodShapeNamed(argv[i]));
  }
  if (shapes.empty()) {
    for (const TFloodShapeInfo& shape : kFloodShapes) {
      shapes.push_back(&shape);
    }
  }
  std::printf("bench_flood: %.1f MiB from a host in its own process (load average %s)\n\n",
              kFloodBytes / 1048576.0, LoadAverage().c_str());

  TBenchWindow window;
  window.ChooseCommandFile("AT&V\r\n");
  const double rssBeforeMb = PeakRssMb();
  for (const TFloodShapeInfo* shape : shapes) {
    // Batch mode on the 80-column flood, round by round beside the raw reader.
    bool withBatch = shape->Shape == TFloodShape::kLines;
    std::vector<double> rawMs;
    std::vector<double> batchMs;
    for (int i = 0; i < kRawReaderRounds; ++i) {
      rawMs.push_back(RawReaderMs(*shape));
      const std::optional<double> ms =
          withBatch ? BatchModeMs(*shape, window.Form().CommandFilePath()) : std::nullopt;
      if (ms) {
        batchMs.push_back(*ms);
      }
      withBatch = withBatch && ms;
    }
    if (shape->Shape == TFloodShape::kLines && batchMs.size() != rawMs.size()) {
      std::printf("batch mode: not available in this build, or it did not take the flood\n");
      batchMs.clear();
    }
    std::optional<TFloodFigures> figures = DrainInWindow(window, *shape);
    if (!figures) {
      return 0;
    }
    figures->rawMs = rawMs;
    figures->batchMs = batchMs;
    PrintFigures(*shape, *figures);
  }
  const double rssPeakMb = PeakRssMb();
  std::printf("%-44s %9.1f MB\n", "peak RSS before RUN", rssBeforeMb);
  std::printf("%-44s %9.1f MB   %-14s %s\n", "peak RSS after the floods", rssPeakMb, "< 40 MB",
              Verdict(rssPeakMb < kPeakRssTargetMb));
  if (!window.Errors().empty()) {
    std::printf("WARNING: the error display showed: %s\n", window.Errors().front().c_str());
  }
  return 0;
}
