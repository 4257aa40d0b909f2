// A bench of modems: one batch run of the utility playing a 20-line command file to hundreds of
// hosts at once (--hosts FILE --jobs N), against bench_hosts in a process of its own, and beside it
// the same bench served by N single-host batch processes started at once.
//
//   bench_many                         every case below, in this order
//   bench_many [--hosts-count N] [--flood] [--processes] [--connect-timeout MS]
//                                      one case: N hosts (500 unless told), one of them flooding
//                                      64 MiB, or N single-host processes instead of one run
//
// - Bytes: every host must receive exactly the command file as the utility sends it.
// - Pace: the overrun of every wait as the hosts see the lines arrive (bench_hosts stamps them):
//   median and 99th percentile over all waits of all hosts, the flooding host's own left out.
// - CPU and memory: user + system time and peak resident set of the utility's process, from
//   wait4(); for the N processes, their sums. CPU is also given as a share of one core over the
//   run's wall time, from the start of the first process to the reaping of the last.
//
// The descriptor limit is raised to its hard limit here, and the utilities inherit it. Every child
// is killed on every way out (BenchChild.h): at the end of its case, when an exception leaves, and
// on SIGINT, SIGTERM or SIGHUP.

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BenchHostsRun.h"
#include "Measure.h"

namespace {

constexpr std::size_t kDefaultHosts = 500;
constexpr std::size_t kLargeHosts = 2000;
constexpr int kFileLines = 20;
constexpr std::chrono::seconds kRunGiveUpAfter{300};

// Targets.
constexpr double kQuietMedianTargetMs = 2;
constexpr double kQuietP99TargetMs = 20;
constexpr double kFloodP99TargetMs = 50;
constexpr double kLargeP99TargetMs = 50;
constexpr double kCpuShareTarget = 25;
constexpr double kPeakRssTargetMb = 60;
constexpr double kCpuRatioTarget = 10;  // the processes' CPU over the one run's, at least
constexpr double kRssRatioTarget = 20;  // the processes' peak resident sets over the one run's

struct TCase {
  std::size_t hosts = kDefaultHosts;
  bool flood = false;
  bool processes = false;
  std::string connectTimeout;  // --connect-timeout for the utility, when given
};

std::string Describe(const TCase& Case) {
  std::string text = std::to_string(Case.hosts) + " hosts";
  text += Case.processes ? ", " + std::to_string(Case.hosts) + " single-host processes at once"
                         : ", one run with --jobs " + std::to_string(Case.hosts);
  if (Case.flood) {
    text += ", host 0 flooding 64 MiB";
  }
  return text;
}

// What bench_hosts reported.
struct THostsReport : THostsCounts {
  TLatencies pace;  // every wait's overrun, the flooding host's own left out
  double flooderWorstMs = 0;
  std::size_t floodSent = 0;
};

std::vector<std::string> HostsArgs(const TCase& Case, const std::string& CommandFile) {
  std::vector<std::string> args = {"--count", std::to_string(Case.hosts), "--expect", CommandFile};
  if (Case.flood) {
    args.insert(args.end(), {"--flood", "0"});
  }
  return args;
}

THostsReport ReadReport(TBenchHosts& Hosts) {
  THostsReport report;
  Hosts.Finish(report, [&](const std::string& Kind, std::istringstream& Words) {
    std::string skip;
    if (Kind == "waits") {
      ReadLatencies(Words, report.pace);
    } else if (Kind == "flooder") {
      Words >> skip >> report.flooderWorstMs >> skip >> report.floodSent;
    }
  });
  return report;
}

// CR LF line ends, as an operator's file often has; the utility sends each line with LF alone.
std::string CommandFileText() {
  std::string text;
  for (int i = 0; i < kFileLines; ++i) {
    text += "AT+BENCH=" + std::to_string(i) + "\r\n";
  }
  return text;
}

struct TCaseFigures {
  TCase bench;
  std::string loadAtStart;
  THostsReport hosts;
  TUtilityRun utility;  // for the N processes, their sums; reply lines not counted under a flood
};

TCaseFigures RunCase(const TCase& Case) {
  TCaseFigures figures{Case, LoadAverage(), {}, {}};
  TScratch scratch("bench_many");
  const std::string commandFile = scratch.Write("commands.txt", CommandFileText());
  TBenchHosts hosts(HostsArgs(Case, commandFile));
  const std::string hostsFile = hosts.WriteHostsFile(scratch);

  std::vector<std::vector<std::string>> launches;
  const auto launchWith = [&](std::vector<std::string> Args) {
    std::vector<std::string> args = {"--batch", "--file", commandFile};
    args.insert(args.end(), Args.begin(), Args.end());
    launches.push_back(args);
  };
  if (Case.processes) {
    for (const std::string& port : hosts.Ports()) {
      launchWith({"--host", "127.0.0.1:" + port});
    }
  } else {
    std::vector<std::string> args = {"--hosts", hostsFile, "--jobs", std::to_string(Case.hosts)};
    if (!Case.connectTimeout.empty()) {
      args.insert(args.end(), {"--connect-timeout", Case.connectTimeout});
    }
    launchWith(args);
  }
  figures.utility = RunUtility(scratch, launches, !Case.flood, kRunGiveUpAfter);
  figures.hosts = ReadReport(hosts);
  return figures;
}

void PrintCase(const TCaseFigures& F) {
  const TUtilityRun& u = F.utility;
  const THostsReport& h = F.hosts;
  PrintCaseHeading(Describe(F.bench), F.loadAtStart);
  std::printf("  utility: %zu process(es), %zu failed%s, wall %.0f ms%s\n", u.processes, u.failed,
              u.failed > 0 ? (": first " + DescribeStatus(u.status)).c_str() : "", u.wallMs,
              u.timedOut ? ", GAVE UP (killed)" : "");
  PrintFirstError(u);
  std::printf("  CPU %.0f ms (%.1f %% of one core), peak resident set %.1f MB%s\n", u.cpuMs,
              CpuShare(u), u.peakRssMb, u.processes > 1 ? " (sum)" : "");
  PrintHostsAndReplies(h, "the file", u, F.bench.hosts * kFileLines);
  std::printf("  pace overrun over %zu waits: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
              h.pace.count, h.pace.medianMs, h.pace.p99Ms, h.pace.worstMs);
  if (F.bench.flood) {
    std::printf("  flooding host: sent %.1f MiB, its own worst overrun %.2f ms\n",
                static_cast<double>(h.floodSent) / (1 << 20), h.flooderWorstMs);
  }
  std::printf("\n");
}

bool EveryByteRight(const TCaseFigures& F) {
  return EveryByteRight(F.utility, F.hosts, F.bench.hosts);
}

// The table of figures, for the cases that were run. bench_many's exit says whether it ran, not
// whether the targets were met.
bool PrintTable(const std::vector<TCaseFigures>& Cases) {
  const TFigureTable table(66, 40, 22);
  table.PrintHeading();
  const TCaseFigures* single = nullptr;
  const TCaseFigures* processes = nullptr;
  for (const TCaseFigures& c : Cases) {
    const std::string name = Describe(c.bench);
    const std::string bytes =
        std::to_string(c.hosts.exact) + " of " + std::to_string(c.bench.hosts) + " exact";
    const TLatencies& p = c.hosts.pace;
    const std::string pace = Format("median %.2f ms, p99 %.2f ms", p.medianMs, p.p99Ms);
    // No lines, no pace to judge.
    const bool paced = p.count > 0;
    const double share = CpuShare(c.utility);
    if (c.bench.processes) {
      processes = &c;
      table.Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      table.Row(name + ": pace", pace, "(for comparison)", true);
      table.Row(name + ": CPU, peak RSS (sums)",
                Format("%.0f ms, %.0f MB", c.utility.cpuMs, c.utility.peakRssMb),
                "(for comparison)", true);
    } else if (c.bench.flood) {
      table.Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      table.Row(name + ": pace of the others", pace, "p99 <= 50 ms",
                paced && p.p99Ms <= kFloodP99TargetMs);
    } else if (c.bench.hosts <= kDefaultHosts) {
      single = &c;
      table.Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      table.Row(name + ": pace", pace, "<= 2 / <= 20 ms",
                paced && p.medianMs <= kQuietMedianTargetMs && p.p99Ms <= kQuietP99TargetMs);
      table.Row(name + ": CPU, peak RSS",
                Format("%.1f %% of a core, %.1f MB", share, c.utility.peakRssMb),
                "<= 25 %, <= 60 MB",
                share <= kCpuShareTarget && c.utility.peakRssMb <= kPeakRssTargetMb);
    } else {
      table.Row(name + ": bytes, pace", bytes + ", p99 " + Format("%.2f ms", p.p99Ms),
                "all, p99 <= 50 ms", EveryByteRight(c) && p.p99Ms <= kLargeP99TargetMs);
    }
  }
  if (single != nullptr && processes != nullptr && single->bench.hosts == processes->bench.hosts) {
    const double cpuRatio = processes->utility.cpuMs / single->utility.cpuMs;
    const double rssRatio = processes->utility.peakRssMb / single->utility.peakRssMb;
    table.Row("one run beside the single-host processes: CPU, peak RSS",
              Format("1/%.0f, 1/%.0f of theirs", cpuRatio, rssRatio), "<= 1/10, <= 1/20",
              cpuRatio >= kCpuRatioTarget && rssRatio >= kRssRatioTarget);
  }
  return true;
}

// bench_many's own words: --processes, --connect-timeout MS.
bool ReadWord(TCase& Case, int& I, int Argc, char** Argv) {
  const std::string_view arg = Argv[I];
  if (arg == "--processes") {
    Case.processes = true;
  } else if (arg == "--connect-timeout" && I + 1 < Argc) {
    Case.connectTimeout = Argv[++I];
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchOfHosts<TCase, TCaseFigures>(
      argc, argv,
      {.name = "bench_many",
       .usage =
           "usage: bench_many [--hosts-count N] [--flood] [--processes] [--connect-timeout MS]",
       .heading = "a " + std::to_string(kFileLines) + "-line command file, 500 ms pacing",
       // The processes last: they leave the machine's load average high for a minute.
       .everyCase = {{kDefaultHosts, false, false, {}},
                     {kDefaultHosts, true, false, {}},
                     {kLargeHosts, false, false, {}},
                     {kDefaultHosts, false, true, {}}},
       .readWord = ReadWord,
       .runnable = [](const TCase&) { return true; },
       .runCase = RunCase,
       .printCase = PrintCase,
       .printTable = PrintTable});
}
