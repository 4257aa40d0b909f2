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

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BenchChild.h"
#include "Measure.h"
#include "support/RunPace.h"

namespace {

constexpr std::size_t kDefaultHosts = 500;
constexpr int kSteps = 20;
constexpr std::chrono::seconds kRunGiveUpAfter{120};
const std::string kReplyText = "OK";  // what bench_hosts answers to every line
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

double CpuMs(const rusage& Usage) {
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(Usage.ru_utime) + ms(Usage.ru_stime);
}

// Count, median, 99th percentile and worst of a set of latencies, as bench_hosts reports them.
struct TLatencies {
  std::size_t count = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double worstMs = 0;
};

// What bench_hosts reported.
struct THostsReport {
  std::size_t hosts = 0;
  std::size_t accepted = 0;
  std::size_t closed = 0;
  std::size_t exact = 0;
  TLatencies steps;    // every host but the flooding one
  TLatencies flooder;  // the flooding host's own
  std::size_t floodSent = 0;
  // From the first accept: when the flood went out, and when the others played their steps.
  std::optional<std::vector<double>> spans;
  std::vector<std::string> wrong;  // the hosts that did not receive the lines exactly
  double cpuMs = 0;                // bench_hosts' own, to see that it kept up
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

// bench_hosts --steps, in a process of its own; its standard input is the cue to report.
class THostsProcess {
 public:
  THostsProcess(const TCase& Case, const std::string& Sends) : hosts_(HostsLaunch(Case, Sends)) {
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
    const auto latencies = [](std::istringstream& Words, TLatencies& Into) {
      std::string skip;
      Words >> Into.count >> skip >> Into.medianMs >> skip >> Into.p99Ms >> skip >> Into.worstMs;
    };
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
      } else if (kind == "steps") {
        latencies(words, report.steps);
      } else if (kind == "flooder-steps") {
        latencies(words, report.flooder);
      } else if (kind == "flooder") {
        words >> skip >> skip >> skip >> report.floodSent;
      } else if (kind == "spans") {
        std::vector<double> spans(4);
        words >> spans[0] >> spans[1] >> spans[2] >> spans[3];
        report.spans = spans;
      } else if (kind == "answers") {
        auto& a = report.answers;
        words >> a.count >> skip >> a.fromMs >> skip >> a.medianMs >> skip >> a.toMs >> skip >>
            a.longestHostMs >> skip >> a.lateMedianMs >> skip >> a.lateP99Ms >> skip >>
            a.lateWorstMs;
      }
    }
    report.cpuMs = CpuMs(hosts_.Process().Usage());
    return report;
  }

 private:
  static TLaunch HostsLaunch(const TCase& Case, const std::string& Sends) {
    TLaunch launch;
    launch.Argv = {TTU_BENCH_HOSTS, "--steps", "--count", std::to_string(Case.hosts),
                   "--expect",      Sends};
    if (Case.flood) {
      launch.Argv.insert(launch.Argv.end(), {"--flood", "0"});
    }
    if (Case.answerDelay) {
      launch.Argv.insert(launch.Argv.end(), {"--answer-delay", DelayText(*Case.answerDelay)});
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
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_steps.XXXXXX").string();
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

std::string StepLine(int Step) {
  return "AT+STEP=" + std::to_string(Step);
}

std::string ScriptText() {
  std::string text = "# bench_steps: every step passes on the host's OK\n%timeout 5s\n";
  for (int i = 0; i < kSteps; ++i) {
    text += StepLine(i) + "\n< " + kReplyText + "\n";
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

std::string HostsFileText(const std::vector<std::string>& Ports) {
  std::string text = "# bench_steps: one line per bench_hosts port\n\n";
  for (const std::string& port : Ports) {
    text += "127.0.0.1:" + port + "\n";
  }
  return text;
}

// What the utility's process cost, and how it ended.
struct TUtilityFigures {
  double wallMs = 0;
  double cpuMs = 0;
  double peakRssMb = 0;
  int status = 0;
  bool timedOut = false;
};

TUtilityFigures RunUtility(const TLaunch& Launch) {
  TUtilityFigures figures;
  const BenchClock::time_point started = BenchClock::now();
  TBenchChild child(Launch);
  figures.timedOut = !child.Process().WaitFor(kRunGiveUpAfter);
  figures.wallMs = Milliseconds(BenchClock::now() - started).count();
  child.Stop();  // only one that outlived the deadline is still there
  const rusage& usage = child.Process().Usage();
  figures.cpuMs = CpuMs(usage);
  figures.peakRssMb = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
  figures.status = child.Process().Status();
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
  std::string firstError;                 // the first line the utility wrote to standard error
  std::string loadAtStart;
};

TCaseFigures RunCase(const TCase& Case) {
  const std::string loadAtStart = LoadAverage();
  TScratch scratch;
  const std::string script = scratch.Write("steps.tts", ScriptText());
  THostsProcess hosts(Case, scratch.Write("sends.txt", SendsText()));
  const std::string hostsFile = scratch.Write("hosts.txt", HostsFileText(hosts.Ports()));
  const std::string output = Case.flood ? "/dev/null" : scratch.Path("output.txt");
  const std::string errors = scratch.Path("errors.txt");
  const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  TLaunch launch;
  launch.Argv = {TTU_UTILITY, "--batch", "--hosts", hostsFile,
                 "--file",    script,    "--jobs",  std::to_string(Case.hosts)};
  launch.StdOut = outputFd;
  launch.StdErr = errorsFd;
  TCaseFigures figures;
  figures.utility = RunUtility(launch);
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

double CpuShare(const TUtilityFigures& U) {
  return U.wallMs > 0 ? U.cpuMs / U.wallMs * 100 : 0;
}

// The utility's whole CPU over every step it played, in microseconds.
double CpuPerStepUs(const TCaseFigures& F) {
  return F.utility.cpuMs * 1e3 / static_cast<double>(F.bench.hosts * kSteps);
}

void PrintCase(const TCaseFigures& F) {
  const TUtilityFigures& u = F.utility;
  const THostsReport& h = F.hosts;
  std::printf("%s (load average at its start %s)\n", Describe(F.bench).c_str(),
              F.loadAtStart.c_str());
  std::printf("  utility: %s%s, wall %.0f ms (a plain %d-line file waits %.0f ms)\n",
              DescribeStatus(u.status).c_str(), u.timedOut ? ", GAVE UP (killed)" : "", u.wallMs,
              kSteps, kPlainFileMs);
  if (ExitCode(u.status) != 0 && !F.firstError.empty()) {
    std::printf("  first line on standard error: %s\n", F.firstError.c_str());
  }
  std::printf("  CPU %.0f ms (%.1f %% of one core, %.1f us a step), peak resident set %.1f MB\n",
              u.cpuMs, CpuShare(u), CpuPerStepUs(F), u.peakRssMb);
  std::printf(
      "  hosts: %zu, accepted %zu, closed %zu, received the lines exactly %zu; their CPU %.0f ms\n",
      h.hosts, h.accepted, h.closed, h.exact, h.cpuMs);
  for (std::size_t i = 0; i < h.wrong.size() && i < 5; ++i) {
    std::printf("    wrong: %s\n", h.wrong[i].c_str());
  }
  if (F.replyLines) {
    std::printf("  reply lines on standard output: %zu of %zu\n", *F.replyLines,
                F.bench.hosts * kSteps);
  }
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

// The utility ended with success in time, and every host received the lines exactly.
bool EveryByteRight(const TCaseFigures& F) {
  return !F.utility.timedOut && ExitCode(F.utility.status) == 0 && F.hosts.exact == F.bench.hosts;
}

// Every step but each host's first has a latency; fewer means steps were not played.
bool EveryStepTimed(const TCaseFigures& F) {
  const std::size_t hosts = F.bench.hosts - (F.bench.flood ? 1 : 0);
  return F.hosts.steps.count == hosts * (kSteps - 1);
}

void PrintRow(const std::string& Figure, const std::string& Measured, const std::string& Target,
              const char* Met) {
  std::printf("| %-98s | %-44s | %-18s | %s |\n", Figure.c_str(), Measured.c_str(), Target.c_str(),
              Met);
}

// A figure with a target: whether it was met.
bool Row(const std::string& Figure, const std::string& Measured, const std::string& Target,
         bool Met) {
  PrintRow(Figure, Measured, Target, Verdict(Met));
  return Met;
}

// A figure given beside the others, with no target.
void RowWithoutTarget(const std::string& Figure, const std::string& Measured,
                      const std::string& Why) {
  PrintRow(Figure, Measured, Why, "-");
}

std::string Format(const char* Pattern, double A, double B = 0) {
  char text[128];
  std::snprintf(text, sizeof text, Pattern, A, B);
  return text;
}

// The table of figures for the cases that were run; whether every target was met.
bool PrintTable(const std::vector<TCaseFigures>& Cases) {
  PrintRow("Figure", "Measured", "Target", "Met");
  bool met = true;
  bool instant = false;
  for (const TCaseFigures& c : Cases) {
    const std::string name = Describe(c.bench);
    const TUtilityFigures& u = c.utility;
    const std::string bytes =
        std::to_string(c.hosts.exact) + " of " + std::to_string(c.bench.hosts) + " exact";
    const std::string latency =
        Format("median %.2f ms, p99 %.2f ms", c.hosts.steps.medianMs, c.hosts.steps.p99Ms);
    const bool fast = EveryStepTimed(c) && c.hosts.steps.p99Ms <= kP99TargetMs;
    const std::string cpu = Format("%.0f ms, %.1f %% of a core", u.cpuMs, CpuShare(u)) +
                            Format(", %.1f us a step", CpuPerStepUs(c));
    met = Row(name + ": bytes", bytes, "all", EveryByteRight(c)) && met;
    met = Row(name + (c.bench.flood ? ": the others' latency" : ": latency"), latency,
              "p99 <= 5 ms", fast) &&
          met;
    if (c.bench.flood) {
      RowWithoutTarget(
          name + ": the flooder's own latency",
          Format("median %.2f ms, p99 %.2f ms", c.hosts.flooder.medianMs, c.hosts.flooder.p99Ms),
          "(apart)");
    }
    if (c.bench.answerDelay) {
      const auto& a = c.hosts.answers;
      RowWithoutTarget(name + ": the hosts' delays; sent late",
                       Format("%.1f-%.1f ms", a.fromMs, a.toMs) +
                           Format("; p99 %.3f ms, worst %.3f ms", a.lateP99Ms, a.lateWorstMs),
                       "(bench_hosts)");
      met = Row(name + ": CPU", cpu, "<= 10 %", CpuShare(u) <= kCpuShareTarget) && met;
    } else {
      instant = true;
      RowWithoutTarget(name + ": CPU", cpu, "(none: see below)");
    }
    met = Row(name + ": peak RSS", Format("%.1f MB", u.peakRssMb), "<= 60 MB",
              u.peakRssMb <= kPeakRssTargetMb) &&
          met;
    std::string wall = Format("%.0f ms (a plain file waits %.0f ms", u.wallMs, kPlainFileMs);
    if (c.bench.answerDelay) {
      wall += Format("; the longest host's answers %.0f ms", c.hosts.answers.longestHostMs);
    }
    RowWithoutTarget(name + ": wall time", wall + ")", "(for comparison)");
  }
  if (instant) {
    std::printf("\n%s\n", kInstantCpuWhy);
  }
  return met;
}

std::optional<std::vector<TCase>> ReadCases(int Argc, char** Argv) {
  if (Argc == 1) {
    return std::vector<TCase>{{kDefaultHosts, false, std::nullopt},
                              {kDefaultHosts, true, std::nullopt},
                              {kDefaultHosts, false, kModemDelay}};
  }
  TCase one;
  for (int i = 1; i < Argc; ++i) {
    const std::string_view arg = Argv[i];
    if (arg == "--hosts-count" && i + 1 < Argc) {
      one.hosts = std::stoul(Argv[++i]);
    } else if (arg == "--flood") {
      one.flood = true;
    } else if (arg == "--answer-delay" && i + 1 < Argc) {
      const std::string range = Argv[++i];
      const std::size_t dash = range.find('-');
      if (dash == std::string::npos || dash == 0) {
        return std::nullopt;
      }
      one.answerDelay =
          TAnswerDelay{std::stoi(range.substr(0, dash)), std::stoi(range.substr(dash + 1))};
      if (one.answerDelay->fromMs < 0 || one.answerDelay->toMs < one.answerDelay->fromMs) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (one.hosts == 0 || (one.flood && one.hosts < 2)) {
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
    std::fprintf(stderr,
                 "usage: bench_steps [--hosts-count N] [--flood] [--answer-delay MIN-MAX]\n");
    return 2;
  }
  KillChildrenOnSignals();
  RaiseOpenFilesLimit();
  std::printf(
      "bench_steps: a %d-step test script, each step passed by the host's OK (load "
      "average %s)\n\n",
      kSteps, LoadAverage().c_str());
  std::fflush(stdout);
  try {
    std::vector<TCaseFigures> figures;
    for (const TCase& bench : *cases) {
      figures.push_back(RunCase(bench));
      PrintCase(figures.back());
      std::fflush(stdout);
    }
    return PrintTable(figures) ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_steps: %s\n", error.what());
    return 1;
  }
}
