// Test-script steps: one batch run of the utility playing a 20-step test script (each step a line
// and "< OK") to hundreds of hosts at once (--hosts FILE --jobs N), against bench_hosts --steps in
// a process of its own, whose hosts answer every line with OK, at once or, as real modems, after a
// delay of their own. A step passes as soon as its OK has come, so the next line should follow
// within a few milliseconds, not 500 ms.
//
//   bench_steps                        three cases, in this order: 500 hosts answering at once
//                                      (the stress case: all of them in step), the same with host 0
//                                      flooding 64 MiB, and 500 hosts each answering each line
//                                      20 to 200 ms after it arrived (a bench of modems)
//   bench_steps [--hosts-count N] [--flood] [--answer-delay MIN-MAX]
//                                      one case: N hosts (500 unless told), one of them flooding
//                                      64 MiB beside the others' steps, answering at once or after
//                                      MIN to MAX ms (bench_hosts --answer-delay: a delay for each
//                                      host and line of its own, the same in every run)
//
// - Latency: from the moment a host handed its OK to the kernel to the arrival of the next line
//   (the kernel's receive stamp), both on the monotonic clock of bench_hosts: median and 99th
//   percentile over every step of every host, the flooding host's own given apart.
// - Bytes: every host must receive exactly the 20 lines the script sends, and the utility exit 0.
// - CPU and memory: user + system time and peak resident set of the utility's process, from
//   wait4(); CPU also as a share of one core over the run's wall time, from its start to its
//   reaping, and per step (the whole run's CPU over hosts x 20 steps). The share has a target only
//   where the hosts take a modem's time to answer: when they answer at once, the whole play is a
//   burst of about 100 ms after the connect wait, and a share of so short a wall time measures the
//   burst, not what a bench of modems costs. The wall time stands beside the 20 x 500 ms that a
//   plain 20-line file waits, and beside the longest sum of one host's answer delays.
//
// The descriptor limit is raised to its hard limit here, and the utility inherits it. Every child
// is killed on every way out (BenchChild.h).

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BenchHostsRun.h"
#include "Measure.h"
#include "support/RunPace.h"

namespace {

constexpr std::size_t kDefaultHosts = 500;
constexpr int kSteps = 20;
constexpr std::chrono::seconds kRunGiveUpAfter{120};
// What a plain command file of as many lines waits between its lines, for comparison.
constexpr double kPlainFileMs = kSteps * Milliseconds(kLinePause).count();

// Targets.
constexpr double kP99TargetMs = 5;
constexpr double kCpuShareTarget = 10;  // where the hosts take a modem's time to answer
constexpr double kPeakRssTargetMb = 60;

// How long the hosts of a bench of modems take to answer a line, in ms.
struct TAnswerDelay {
  int fromMs = 0;
  int toMs = 0;
};
constexpr TAnswerDelay kModemDelay{20, 200};

struct TCase {
  std::size_t hosts = kDefaultHosts;
  bool flood = false;
  std::optional<TAnswerDelay> answerDelay;  // none: the hosts answer at once
};

std::string DelayText(const TAnswerDelay& Delay) {
  return std::to_string(Delay.fromMs) + "-" + std::to_string(Delay.toMs);
}

std::string Describe(const TCase& Case) {
  std::string text = std::to_string(Case.hosts) + " hosts, --jobs " + std::to_string(Case.hosts);
  if (Case.flood) {
    text += ", host 0 flooding 64 MiB";
  }
  text += Case.answerDelay ? ", answering after " + DelayText(*Case.answerDelay) + " ms"
                           : ", answering at once";
  return text;
}

// Why the CPU share of a case whose hosts answer at once has no target.
const char* const kInstantCpuWhy =
    "CPU of the cases answering at once has no target: their hosts move in step, so the whole "
    "play is a burst of about 100 ms after the 300 ms connect wait, and a share of so short a wall "
    "time measures the burst, not a bench of modems; the case answering after a modem's delay has "
    "the 10 % target.";

// What bench_hosts --steps reported.
struct THostsReport : THostsCounts {
  TLatencies steps;    // every host but the flooding one
  TLatencies flooder;  // the flooding host's own
  std::size_t floodSent = 0;
  // From the first accept: when the flood went out, and when the others played their steps.
  std::optional<std::vector<double>> spans;
  // With an answer delay: the delays the hosts drew, the longest sum of one host's, and how late
  // each reply's send was after its due time.
  struct {
    std::size_t count = 0;
    double fromMs = 0;
    double medianMs = 0;
    double toMs = 0;
    double longestHostMs = 0;
    double lateMedianMs = 0;
    double lateP99Ms = 0;
    double lateWorstMs = 0;
  } answers;
};

std::vector<std::string> HostsArgs(const TCase& Case, const std::string& Sends) {
  std::vector<std::string> args = {"--steps", "--count", std::to_string(Case.hosts), "--expect",
                                   Sends};
  if (Case.flood) {
    args.insert(args.end(), {"--flood", "0"});
  }
  if (Case.answerDelay) {
    args.insert(args.end(), {"--answer-delay", DelayText(*Case.answerDelay)});
  }
  return args;
}

THostsReport ReadReport(TBenchHosts& Hosts) {
  THostsReport report;
  Hosts.Finish(report, [&](const std::string& Kind, std::istringstream& Words) {
    std::string skip;
    if (Kind == "steps") {
      ReadLatencies(Words, report.steps);
    } else if (Kind == "flooder-steps") {
      ReadLatencies(Words, report.flooder);
    } else if (Kind == "flooder") {
      Words >> skip >> skip >> skip >> report.floodSent;
    } else if (Kind == "spans") {
      std::vector<double> spans(4);
      Words >> spans[0] >> spans[1] >> spans[2] >> spans[3];
      report.spans = spans;
    } else if (Kind == "answers") {
      auto& a = report.answers;
      Words >> a.count >> skip >> a.fromMs >> skip >> a.medianMs >> skip >> a.toMs >> skip >>
          a.longestHostMs >> skip >> a.lateMedianMs >> skip >> a.lateP99Ms >> skip >> a.lateWorstMs;
    }
  });
  return report;
}

std::string StepLine(int Step) {
  return "AT+STEP=" + std::to_string(Step);
}

std::string ScriptText() {
  std::string text = "# bench_steps: every step passes on the host's OK\n%timeout 5s\n";
  for (int i = 0; i < kSteps; ++i) {
    text += StepLine(i) + "\n< " + kHostsReply + "\n";
  }
  return text;
}

// What the script puts on the wire: each line and the default line end, LF.
std::string SendsText() {
  std::string text;
  for (int i = 0; i < kSteps; ++i) {
    text += StepLine(i) + "\n";
  }
  return text;
}

struct TCaseFigures {
  TCase bench;
  std::string loadAtStart;
  THostsReport hosts;
  TUtilityRun utility;  // reply lines not counted under a flood
};

TCaseFigures RunCase(const TCase& Case) {
  TCaseFigures figures{Case, LoadAverage(), {}, {}};
  TScratch scratch("bench_steps");
  const std::string script = scratch.Write("steps.tts", ScriptText());
  TBenchHosts hosts(HostsArgs(Case, scratch.Write("sends.txt", SendsText())));
  const std::string hostsFile = hosts.WriteHostsFile(scratch);
  figures.utility = RunUtility(
      scratch,
      {{"--batch", "--hosts", hostsFile, "--file", script, "--jobs", std::to_string(Case.hosts)}},
      !Case.flood, kRunGiveUpAfter);
  figures.hosts = ReadReport(hosts);
  return figures;
}

// The utility's whole CPU over every step it played, in microseconds.
double CpuPerStepUs(const TCaseFigures& F) {
  return F.utility.cpuMs * 1e3 / static_cast<double>(F.bench.hosts * kSteps);
}

void PrintCase(const TCaseFigures& F) {
  const TUtilityRun& u = F.utility;
  const THostsReport& h = F.hosts;
  PrintCaseHeading(Describe(F.bench), F.loadAtStart);
  std::printf("  utility: %s%s, wall %.0f ms (a plain %d-line file waits %.0f ms)\n",
              DescribeStatus(u.status).c_str(), u.timedOut ? ", GAVE UP (killed)" : "", u.wallMs,
              kSteps, kPlainFileMs);
  PrintFirstError(u);
  std::printf("  CPU %.0f ms (%.1f %% of one core, %.1f us a step), peak resident set %.1f MB\n",
              u.cpuMs, CpuShare(u), CpuPerStepUs(F), u.peakRssMb);
  PrintHostsAndReplies(h, "the lines", u, F.bench.hosts * kSteps);
  std::printf("  OK sent to next line over %zu steps: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
              h.steps.count, h.steps.medianMs, h.steps.p99Ms, h.steps.worstMs);
  if (F.bench.answerDelay) {
    const auto& a = h.answers;
    std::printf(
        "  answers: %zu after %.1f to %.1f ms (median %.1f), the longest host's together %.0f ms; "
        "sent late by median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
        a.count, a.fromMs, a.toMs, a.medianMs, a.longestHostMs, a.lateMedianMs, a.lateP99Ms,
        a.lateWorstMs);
  }
  if (F.bench.flood) {
    std::printf(
        "  flooding host: sent %.1f MiB; its own %zu steps: median %.2f ms, p99 %.2f ms, worst "
        "%.2f ms\n",
        static_cast<double>(h.floodSent) / (1 << 20), h.flooder.count, h.flooder.medianMs,
        h.flooder.p99Ms, h.flooder.worstMs);
    if (h.spans) {
      const std::vector<double>& s = *h.spans;
      std::printf(
          "  the flood went out from %.0f to %.0f ms, the others' steps ran from %.0f to "
          "%.0f ms (from the first accept)\n",
          s[0], s[1], s[2], s[3]);
    }
  }
  std::printf("\n");
}

bool EveryByteRight(const TCaseFigures& F) {
  return EveryByteRight(F.utility, F.hosts, F.bench.hosts);
}

// Every step but each host's first has a latency; fewer means steps were not played.
bool EveryStepTimed(const TCaseFigures& F) {
  const std::size_t hosts = F.bench.hosts - (F.bench.flood ? 1 : 0);
  return F.hosts.steps.count == hosts * (kSteps - 1);
}

// The table of figures for the cases that were run; whether every target was met.
bool PrintTable(const std::vector<TCaseFigures>& Cases) {
  const TFigureTable table(98, 44, 18);
  table.PrintHeading();
  bool met = true;
  bool instant = false;
  for (const TCaseFigures& c : Cases) {
    const std::string name = Describe(c.bench);
    const TUtilityRun& u = c.utility;
    const std::string bytes =
        std::to_string(c.hosts.exact) + " of " + std::to_string(c.bench.hosts) + " exact";
    const std::string latency =
        Format("median %.2f ms, p99 %.2f ms", c.hosts.steps.medianMs, c.hosts.steps.p99Ms);
    const bool fast = EveryStepTimed(c) && c.hosts.steps.p99Ms <= kP99TargetMs;
    const std::string cpu = Format("%.0f ms, %.1f %% of a core", u.cpuMs, CpuShare(u)) +
                            Format(", %.1f us a step", CpuPerStepUs(c));
    met = table.Row(name + ": bytes", bytes, "all", EveryByteRight(c)) && met;
    met = table.Row(name + (c.bench.flood ? ": the others' latency" : ": latency"), latency,
                    "p99 <= 5 ms", fast) &&
          met;
    if (c.bench.flood) {
      table.RowWithoutTarget(
          name + ": the flooder's own latency",
          Format("median %.2f ms, p99 %.2f ms", c.hosts.flooder.medianMs, c.hosts.flooder.p99Ms),
          "(apart)");
    }
    if (c.bench.answerDelay) {
      const auto& a = c.hosts.answers;
      table.RowWithoutTarget(name + ": the hosts' delays; sent late",
                             Format("%.1f-%.1f ms", a.fromMs, a.toMs) +
                                 Format("; p99 %.3f ms, worst %.3f ms", a.lateP99Ms, a.lateWorstMs),
                             "(bench_hosts)");
      met = table.Row(name + ": CPU", cpu, "<= 10 %", CpuShare(u) <= kCpuShareTarget) && met;
    } else {
      instant = true;
      table.RowWithoutTarget(name + ": CPU", cpu, "(none: see below)");
    }
    met = table.Row(name + ": peak RSS", Format("%.1f MB", u.peakRssMb), "<= 60 MB",
                    u.peakRssMb <= kPeakRssTargetMb) &&
          met;
    std::string wall = Format("%.0f ms (a plain file waits %.0f ms", u.wallMs, kPlainFileMs);
    if (c.bench.answerDelay) {
      wall += Format("; the longest host's answers %.0f ms", c.hosts.answers.longestHostMs);
    }
    table.RowWithoutTarget(name + ": wall time", wall + ")", "(for comparison)");
  }
  if (instant) {
    std::printf("\n%s\n", kInstantCpuWhy);
  }
  return met;
}

// bench_steps' own word: --answer-delay MIN-MAX.
bool ReadWord(TCase& Case, int& I, int Argc, char** Argv) {
  if (std::string_view(Argv[I]) != "--answer-delay" || I + 1 >= Argc) {
    return false;
  }
  const std::string range = Argv[++I];
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos || dash == 0) {
    return false;
  }
  Case.answerDelay =
      TAnswerDelay{std::stoi(range.substr(0, dash)), std::stoi(range.substr(dash + 1))};
  return Case.answerDelay->fromMs >= 0 && Case.answerDelay->toMs >= Case.answerDelay->fromMs;
}

// A flood needs a host beside the flooding one to measure steps on.
bool Runnable(const TCase& Case) {
  return !Case.flood || Case.hosts >= 2;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchOfHosts<TCase, TCaseFigures>(
      argc, argv,
      {.name = "bench_steps",
       .usage = "usage: bench_steps [--hosts-count N] [--flood] [--answer-delay MIN-MAX]",
       .heading =
           "a " + std::to_string(kSteps) + "-step test script, each step passed by the host's OK",
       .everyCase = {{kDefaultHosts, false, std::nullopt},
                     {kDefaultHosts, true, std::nullopt},
                     {kDefaultHosts, false, kModemDelay}},
       .readWord = ReadWord,
       .runnable = Runnable,
       .runCase = RunCase,
       .printCase = PrintCase,
       .printTable = PrintTable});
}
