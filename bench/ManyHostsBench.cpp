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

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BenchChild.h"
#include "Measure.h"

namespace {

constexpr std::size_t kDefaultHosts = 500;
constexpr std::size_t kLargeHosts = 2000;
constexpr int kFileLines = 20;
constexpr std::chrono::seconds kRunGiveUpAfter{300};
const std::string kReplyText = "OK";  // what bench_hosts answers to every line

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

double CpuMs(const rusage& Usage) {
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(Usage.ru_utime) + ms(Usage.ru_stime);
}

// What bench_hosts reported.
struct THostsReport {
  std::size_t hosts = 0;
  std::size_t accepted = 0;
  std::size_t closed = 0;
  std::size_t exact = 0;
  std::size_t waits = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double worstMs = 0;
  double flooderWorstMs = 0;
  std::size_t floodSent = 0;
  std::vector<std::string> wrong;  // the hosts that did not receive the file exactly
  double cpuMs = 0;                // bench_hosts' own, to see that it kept up
};

// bench_hosts, in a process of its own; its standard input is the cue to report.
class THostsProcess {
 public:
  THostsProcess(const TCase& Case, const std::string& CommandFile)
      : hosts_(HostsLaunch(Case, CommandFile)) {
    for (std::string line = hosts_.ReadLine(); line != "ready"; line = hosts_.ReadLine()) {
      if (line.rfind("port ", 0) != 0) {
        throw std::runtime_error("bench_hosts did not start: " + line);
      }
      ports_.push_back(line.substr(5));
    }
  }

  const std::vector<std::string>& Ports() const { return ports_; }

  THostsReport Finish() {
    std::istringstream lines(hosts_.Finish());
    THostsReport report;
    std::string line;
    for (std::getline(lines, line); line != "end"; std::getline(lines, line)) {
      if (!lines) {
        throw std::runtime_error("bench_hosts ended early");
      }
      std::istringstream words(line);
      std::string kind, skip;
      words >> kind;
      if (kind == "wrong") {
        report.wrong.push_back(line.substr(6));
      } else if (kind == "hosts") {
        words >> report.hosts >> skip >> report.accepted >> skip >> report.closed >> skip >>
            report.exact;
      } else if (kind == "waits") {
        words >> report.waits >> skip >> report.medianMs >> skip >> report.p99Ms >> skip >>
            report.worstMs;
      } else if (kind == "flooder") {
        words >> skip >> report.flooderWorstMs >> skip >> report.floodSent;
      }
    }
    report.cpuMs = CpuMs(hosts_.Process().Usage());
    return report;
  }

 private:
  static TLaunch HostsLaunch(const TCase& Case, const std::string& CommandFile) {
    TLaunch launch;
    launch.Argv = {TTU_BENCH_HOSTS, "--count", std::to_string(Case.hosts), "--expect", CommandFile};
    if (Case.flood) {
      launch.Argv.insert(launch.Argv.end(), {"--flood", "0"});
    }
    return launch;
  }

  TPipedChild hosts_;
  std::vector<std::string> ports_;
};

// A folder of its own for the case's files, removed at the end.
class TScratch {
 public:
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_many.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string path = (path_ / Name).string();
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  std::string Path(const std::string& Name) const { return (path_ / Name).string(); }

 private:
  std::filesystem::path path_;
};

// CR LF line ends, as an operator's file often has; the utility sends each line with LF alone.
std::string CommandFileText() {
  std::string text;
  for (int i = 0; i < kFileLines; ++i) {
    text += "AT+BENCH=" + std::to_string(i) + "\r\n";
  }
  return text;
}

std::string HostsFileText(const std::vector<std::string>& Ports) {
  std::string text = "# bench_many: one line per bench_hosts port\n\n";
  for (const std::string& port : Ports) {
    text += "127.0.0.1:" + port + "\n";
  }
  return text;
}

// What the utility's processes cost, and how they ended.
struct TUtilityFigures {
  double wallMs = 0;
  double cpuMs = 0;
  double peakRssMb = 0;  // summed over the processes
  std::size_t processes = 0;
  std::size_t failed = 0;  // ended by a signal or with an exit code other than 0
  std::string firstFailure;
  bool timedOut = false;
};

// Starts every launch at once and waits for them all, up to kRunGiveUpAfter.
TUtilityFigures RunUtilities(const std::vector<TLaunch>& Launches) {
  TUtilityFigures figures;
  figures.processes = Launches.size();
  std::vector<std::unique_ptr<TBenchChild>> children;
  const BenchClock::time_point started = BenchClock::now();
  for (const TLaunch& launch : Launches) {
    children.push_back(std::make_unique<TBenchChild>(launch));
  }
  const BenchClock::time_point deadline = started + kRunGiveUpAfter;
  for (const auto& child : children) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - BenchClock::now(), BenchClock::duration::zero()));
    if (!child->Process().WaitFor(left)) {
      figures.timedOut = true;
    }
  }
  figures.wallMs = Milliseconds(BenchClock::now() - started).count();
  for (const auto& child : children) {
    child->Stop();  // only those that outlived the deadline are still there
    const rusage& usage = child->Process().Usage();
    figures.cpuMs += CpuMs(usage);
    figures.peakRssMb += static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
    if (ExitCode(child->Process().Status()) != 0) {
      if (figures.failed++ == 0) {
        figures.firstFailure = DescribeStatus(child->Process().Status());
      }
    }
  }
  return figures;
}

std::size_t CountReplyLines(const std::string& Path) {
  std::ifstream file(Path);
  std::size_t count = 0;
  for (std::string line; std::getline(file, line);) {
    count += line.size() >= kReplyText.size() &&
             line.compare(line.size() - kReplyText.size(), kReplyText.size(), kReplyText) == 0;
  }
  return count;
}

std::string FirstLine(const std::string& Path) {
  std::ifstream file(Path);
  std::string line;
  std::getline(file, line);
  return line;
}

struct TCaseFigures {
  TCase bench;
  THostsReport hosts;
  TUtilityFigures utility;
  std::optional<std::size_t> replyLines;  // on standard output; not counted under a flood
  std::string firstError;                 // the first line the utilities wrote to standard error
  std::string loadAtStart;
};

TCaseFigures RunCase(const TCase& Case) {
  const std::string loadAtStart = LoadAverage();
  TScratch scratch;
  const std::string commandFile = scratch.Write("commands.txt", CommandFileText());
  THostsProcess hosts(Case, commandFile);
  const std::string hostsFile = scratch.Write("hosts.txt", HostsFileText(hosts.Ports()));
  const std::string output = Case.flood ? "/dev/null" : scratch.Path("output.txt");
  const std::string errors = scratch.Path("errors.txt");
  const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  std::vector<TLaunch> launches;
  const auto launchWith = [&](std::vector<std::string> Args) {
    TLaunch launch;
    launch.Argv = {TTU_UTILITY, "--batch", "--file", commandFile};
    launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
    launch.StdOut = outputFd;
    launch.StdErr = errorsFd;
    launches.push_back(launch);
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
  TCaseFigures figures;
  figures.utility = RunUtilities(launches);
  ::close(outputFd);
  ::close(errorsFd);

  figures.bench = Case;
  figures.loadAtStart = loadAtStart;
  figures.hosts = hosts.Finish();
  if (!Case.flood) {
    figures.replyLines = CountReplyLines(output);
  }
  figures.firstError = FirstLine(errors);
  return figures;
}

void PrintCase(const TCaseFigures& F) {
  const TUtilityFigures& u = F.utility;
  const THostsReport& h = F.hosts;
  std::printf("%s (load average at its start %s)\n", Describe(F.bench).c_str(),
              F.loadAtStart.c_str());
  std::printf("  utility: %zu process(es), %zu failed%s%s, wall %.0f ms%s\n", u.processes, u.failed,
              u.failed > 0 ? ": first " : "", u.firstFailure.c_str(), u.wallMs,
              u.timedOut ? ", GAVE UP (killed)" : "");
  if (u.failed > 0 && !F.firstError.empty()) {
    std::printf("  first line on standard error: %s\n", F.firstError.c_str());
  }
  std::printf("  CPU %.0f ms (%.1f %% of one core), peak resident set %.1f MB%s\n", u.cpuMs,
              u.cpuMs / u.wallMs * 100, u.peakRssMb, u.processes > 1 ? " (sum)" : "");
  std::printf(
      "  hosts: %zu, accepted %zu, closed %zu, received the file exactly %zu; their CPU %.0f ms\n",
      h.hosts, h.accepted, h.closed, h.exact, h.cpuMs);
  for (std::size_t i = 0; i < h.wrong.size() && i < 5; ++i) {
    std::printf("    wrong: %s\n", h.wrong[i].c_str());
  }
  if (F.replyLines) {
    std::printf("  reply lines on standard output: %zu of %zu\n", *F.replyLines,
                F.bench.hosts * kFileLines);
  }
  std::printf("  pace overrun over %zu waits: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
              h.waits, h.medianMs, h.p99Ms, h.worstMs);
  if (F.bench.flood) {
    std::printf("  flooding host: sent %.1f MiB, its own worst overrun %.2f ms\n",
                static_cast<double>(h.floodSent) / (1 << 20), h.flooderWorstMs);
  }
  std::printf("\n");
}

// Every utility process ended with success in time, and every host received the file exactly.
bool EveryByteRight(const TCaseFigures& F) {
  return !F.utility.timedOut && F.utility.failed == 0 && F.hosts.exact == F.bench.hosts;
}

void Row(const std::string& Figure, const std::string& Measured, const std::string& Target,
         bool Met) {
  std::printf("| %-66s | %-40s | %-22s | %s |\n", Figure.c_str(), Measured.c_str(), Target.c_str(),
              Verdict(Met));
}

std::string Format(const char* Pattern, double A, double B = 0) {
  char text[128];
  std::snprintf(text, sizeof text, Pattern, A, B);
  return text;
}

// The table of figures, for the cases that were run.
void PrintTable(const std::vector<TCaseFigures>& Cases) {
  std::printf("| %-66s | %-40s | %-22s | %s |\n", "Figure", "Measured", "Target", "Met");
  const TCaseFigures* single = nullptr;
  const TCaseFigures* processes = nullptr;
  for (const TCaseFigures& c : Cases) {
    const std::string name = Describe(c.bench);
    const std::string bytes =
        std::to_string(c.hosts.exact) + " of " + std::to_string(c.bench.hosts) + " exact";
    const std::string pace = Format("median %.2f ms, p99 %.2f ms", c.hosts.medianMs, c.hosts.p99Ms);
    // No lines, no pace to judge.
    const bool paced = c.hosts.waits > 0;
    const double share = c.utility.cpuMs / c.utility.wallMs * 100;
    if (c.bench.processes) {
      processes = &c;
      Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      Row(name + ": pace", pace, "(for comparison)", true);
      Row(name + ": CPU, peak RSS (sums)",
          Format("%.0f ms, %.0f MB", c.utility.cpuMs, c.utility.peakRssMb), "(for comparison)",
          true);
    } else if (c.bench.flood) {
      Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      Row(name + ": pace of the others", pace, "p99 <= 50 ms",
          paced && c.hosts.p99Ms <= kFloodP99TargetMs);
    } else if (c.bench.hosts <= kDefaultHosts) {
      single = &c;
      Row(name + ": bytes", bytes, "all", EveryByteRight(c));
      Row(name + ": pace", pace, "<= 2 / <= 20 ms",
          paced && c.hosts.medianMs <= kQuietMedianTargetMs && c.hosts.p99Ms <= kQuietP99TargetMs);
      Row(name + ": CPU, peak RSS",
          Format("%.1f %% of a core, %.1f MB", share, c.utility.peakRssMb), "<= 25 %, <= 60 MB",
          share <= kCpuShareTarget && c.utility.peakRssMb <= kPeakRssTargetMb);
    } else {
      Row(name + ": bytes, pace", bytes + ", p99 " + Format("%.2f ms", c.hosts.p99Ms),
          "all, p99 <= 50 ms", EveryByteRight(c) && c.hosts.p99Ms <= kLargeP99TargetMs);
    }
  }
  if (single != nullptr && processes != nullptr && single->bench.hosts == processes->bench.hosts) {
    const double cpuRatio = processes->utility.cpuMs / single->utility.cpuMs;
    const double rssRatio = processes->utility.peakRssMb / single->utility.peakRssMb;
    Row("one run beside the single-host processes: CPU, peak RSS",
        Format("1/%.0f, 1/%.0f of theirs", cpuRatio, rssRatio), "<= 1/10, <= 1/20",
        cpuRatio >= kCpuRatioTarget && rssRatio >= kRssRatioTarget);
  }
}

std::optional<std::vector<TCase>> ReadCases(int Argc, char** Argv) {
  if (Argc == 1) {
    // The processes last: they leave the machine's load average high for a minute.
    return std::vector<TCase>{{kDefaultHosts, false, false, {}},
                              {kDefaultHosts, true, false, {}},
                              {kLargeHosts, false, false, {}},
                              {kDefaultHosts, false, true, {}}};
  }
  TCase one;
  for (int i = 1; i < Argc; ++i) {
    const std::string_view arg = Argv[i];
    if (arg == "--hosts-count" && i + 1 < Argc) {
      one.hosts = std::stoul(Argv[++i]);
    } else if (arg == "--flood") {
      one.flood = true;
    } else if (arg == "--processes") {
      one.processes = true;
    } else if (arg == "--connect-timeout" && i + 1 < Argc) {
      one.connectTimeout = Argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (one.hosts == 0) {
    return std::nullopt;
  }
  return std::vector<TCase>{one};
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::vector<TCase>> cases;
  try {
    cases = ReadCases(argc, argv);
  } catch (const std::logic_error&) {
    // a count that is not a number
  }
  if (!cases) {
    std::fprintf(
        stderr,
        "usage: bench_many [--hosts-count N] [--flood] [--processes] [--connect-timeout MS]\n");
    return 2;
  }
  KillChildrenOnSignals();
  RaiseOpenFilesLimit();
  std::printf("bench_many: a %d-line command file, 500 ms pacing (load average %s)\n\n", kFileLines,
              LoadAverage().c_str());
  std::fflush(stdout);
  try {
    std::vector<TCaseFigures> figures;
    for (const TCase& bench : *cases) {
      figures.push_back(RunCase(bench));
      PrintCase(figures.back());
      std::fflush(stdout);
    }
    PrintTable(figures);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_many: %s\n", error.what());
    return 1;
  }
  return 0;
}
