// The reply log of the real window (offscreen) under a steady stream of long lines: 8 lines of
// 4095 characters every 16 ms (2 MB/s), slow enough for its view to keep up, added as the window
// adds reply lines (the last 1025 kept). The log fills, then scrolls on for several times its
// length, so each update of the view trims its top and appends at its end.
//
// Reported: the peak resident set of this process (getrusage ru_maxrss) before and after, and
// the part of the growth that is the log's text itself: the model's bytes and the view's UTF-16
// copy of the same lines.

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "Measure.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

namespace {

constexpr std::size_t kLineChars = 4095;
constexpr int kLinesPerTick = 8;
constexpr int kTicks = 600;
constexpr std::chrono::milliseconds kTick{16};
constexpr std::int32_t kLogLines = TForm1::kMaxLogLines + 1;

std::vector<std::string> NumberedLines(std::uint64_t& Next) {
  std::vector<std::string> lines;
  for (int i = 0; i < kLinesPerTick; ++i, ++Next) {
    std::string line = std::to_string(Next) + " ";
    line.resize(kLineChars, static_cast<char>('a' + Next % 26));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

int main() {
  std::printf("bench_log_memory: %d lines of %zu characters every %lld ms (load average %s)\n",
              kLinesPerTick, kLineChars, static_cast<long long>(kTick.count()),
              LoadAverage().c_str());
  TBenchWindow window;
  TRichEdit& log = *window.Form().RichEdit1;
  const QTextDocument& view = *WidgetOf<QPlainTextEdit>(log)->document();
  const double rssBeforeMb = PeakRssMb();

  std::uint64_t next = 0;
  int ticks = 0;
  int fullViews = 0;  // ticks at which the view showed the whole log
  QEventLoop untilDone;
  QTimer tick;
  tick.setInterval(kTick);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    log.Lines().AddKeepingLast(NumberedLines(next), kLogLines);
    fullViews += view.blockCount() - 1 == kLogLines ? 1 : 0;
    if (++ticks == kTicks) {
      untilDone.quit();
    }
  });
  tick.start();
  untilDone.exec();
  const bool caughtUp = ViewShowsTheLog(log);

  const double textMb = static_cast<double>(kLogLines) * (kLineChars + 2 * (kLineChars + 1)) / 1e6;
  const double peakMb = PeakRssMb();
  std::printf("%-44s %9llu\n", "  lines added", static_cast<unsigned long long>(next));
  std::printf("%-44s %9d of %d\n", "  ticks at which the view held the whole log", fullViews,
              kTicks);
  std::printf("%-44s %9s\n", "  view shows the whole log at the end", caughtUp ? "yes" : "no");
  std::printf("%-44s %9.1f MB\n", "peak RSS before", rssBeforeMb);
  std::printf("%-44s %9.1f MB\n", "peak RSS after the stream", peakMb);
  std::printf("%-44s %9.1f MB   (the log's text: %.1f MB)\n", "  growth", peakMb - rssBeforeMb,
              textMb);
  return 0;
}
