#pragma once
// The benches of modems' side of bench_hosts (BenchHosts.cpp) and of the utility's batch runs
// against it, which bench_many and bench_steps share: a scratch folder for a case's files,
// bench_hosts in a process of its own and the lines of its report that every mode writes, the
// utility's processes and what they cost (wait4()) and wrote, the lines of a case's printout that
// read the same in both, and how a bench runs its cases. Each bench keeps its own cases, targets
// and figures.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BenchChild.h"
#include "Measure.h"

// What bench_hosts answers to every line.
inline const std::string kHostsReply = "OK";

// A folder of its own for a case's files, removed at the end; named after the bench, so that one
// left behind by a killed run says whose it is.
class TScratch {
 public:
  explicit TScratch(const std::string& Bench);
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const std::string& Bench() const { return bench_; }
  // Writes Text to the file Name in the folder; returns its path.
  std::string Write(const std::string& Name, const std::string& Text) const;
  std::string Path(const std::string& Name) const;

 private:
  std::string bench_;
  std::filesystem::path path_;
};

// Count, median, 99th percentile and worst of a set of times, as bench_hosts reports them
// ("waits N median M p99 P worst X").
struct TLatencies {
  std::size_t count = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double worstMs = 0;
};

// Reads the words of a report line after its first, into Into.
void ReadLatencies(std::istream& Words, TLatencies& Into);

// What every bench_hosts report holds, whatever its hosts played; each bench's report adds its
// own lines.
struct THostsCounts {
  std::size_t hosts = 0;
  std::size_t accepted = 0;
  std::size_t closed = 0;
  std::size_t exact = 0;
  std::vector<std::string> wrong;  // the hosts that did not receive what they expected exactly
  double cpuMs = 0;                // bench_hosts' own, to see that it kept up
};

// bench_hosts, in a process of its own; its standard input is the cue to report.
class TBenchHosts {
 public:
  // A report line that is not one of THostsCounts': its first word, and the words after it.
  using TReportLine = std::function<void(const std::string& Kind, std::istringstream& Words)>;

  // Starts bench_hosts with Args and reads its hosts' ports, up to its "ready"; throws
  // std::runtime_error when it does not come up.
  explicit TBenchHosts(const std::vector<std::string>& Args);

  const std::vector<std::string>& Ports() const { return ports_; }
  // Writes the hosts file the utility's --hosts reads into Scratch, one line a host; returns its
  // path.
  std::string WriteHostsFile(const TScratch& Scratch) const;

  // Cues the report and reads it up to its "end": the lines every report has into Into, each other
  // line handed to Other. Throws std::runtime_error when the report ends early.
  void Finish(THostsCounts& Into, const TReportLine& Other);

 private:
  TPipedChild hosts_;
  std::vector<std::string> ports_;
};

// What the utility's processes of a case cost, how they ended and what they wrote.
struct TUtilityRun {
  double wallMs = 0;     // from the start of the first to the reaping of the last
  double cpuMs = 0;      // summed over the processes
  double peakRssMb = 0;  // summed over the processes
  std::size_t processes = 0;
  std::size_t failed = 0;  // ended by a signal or with an exit code other than 0
  // The wait status of the first that failed; 0 ("exited with status 0") when none did.
  int status = 0;
  bool timedOut = false;
  std::optional<std::size_t> replyLines;  // hosts' replies on standard output, when counted
  std::string firstError;                 // the first line they wrote to standard error
};

// Starts the utility once for each entry of Args (its arguments) all at once, their standard
// output and error appended to files in Scratch, and waits for them all up to GiveUpAfter; those
// still running then are killed. Without CountReplies, standard output goes to /dev/null (a flood
// would fill the disk) and its lines are not counted.
TUtilityRun RunUtility(const TScratch& Scratch, const std::vector<std::vector<std::string>>& Args,
                       bool CountReplies, std::chrono::seconds GiveUpAfter);

// The utility's CPU time as a share of one core over the run's wall time, in %.
inline double CpuShare(const TUtilityRun& Run) {
  return Run.wallMs > 0 ? Run.cpuMs / Run.wallMs * 100 : 0;
}

// Every utility process ended with success in time, and every host received what it expected.
inline bool EveryByteRight(const TUtilityRun& Run, const THostsCounts& Hosts,
                           std::size_t HostsCount) {
  return !Run.timedOut && Run.failed == 0 && Hosts.exact == HostsCount;
}

// The lines of a case's printout that both benches print alike.
void PrintCaseHeading(const std::string& Case, const std::string& LoadAtStart);
void PrintFirstError(const TUtilityRun& Run);
// The hosts' counts, the first few wrong ones, and the replies on standard output when counted.
// Received says what each host should have received ("the file").
void PrintHostsAndReplies(const THostsCounts& Hosts, const char* Received, const TUtilityRun& Run,
                          std::size_t ExpectedReplies);

// A bench of modems, as its main runs it: the name it goes by, its usage line and heading, its
// cases, how it runs one, prints a case as it ends, and prints the table of them all at the end.
// Every bench takes --hosts-count N and --flood for a case of its own; TCase has their hosts and
// flood.
template <typename TCase, typename TCaseFigures>
struct TBenchOfHosts {
  const char* name;
  const char* usage;
  std::string heading;  // after the name, before the load average
  // Every case, in order, when the command line names none.
  std::vector<TCase> everyCase;
  // A word of the bench's own at Argv[I], with I moved past the values it takes; false when it is
  // not one, or its value is off.
  bool (*readWord)(TCase& Case, int& I, int Argc, char** Argv);
  // Whether a case the command line named can be run at all.
  bool (*runnable)(const TCase& Case);
  TCaseFigures (*runCase)(const TCase& Case);
  void (*printCase)(const TCaseFigures& Figures);
  // Whether every target was met.
  bool (*printTable)(const std::vector<TCaseFigures>& Figures);
};

// The cases the command line names: every case without words, else the one they describe; none
// when a word is off. Throws std::logic_error when a count is not a number.
template <typename TCase, typename TCaseFigures>
std::optional<std::vector<TCase>> ReadCases(int Argc, char** Argv,
                                            const TBenchOfHosts<TCase, TCaseFigures>& Bench) {
  if (Argc == 1) {
    return Bench.everyCase;
  }
  TCase one;
  for (int i = 1; i < Argc; ++i) {
    const std::string_view arg = Argv[i];
    if (arg == "--hosts-count" && i + 1 < Argc) {
      one.hosts = std::stoul(Argv[++i]);
    } else if (arg == "--flood") {
      one.flood = true;
    } else if (!Bench.readWord(one, i, Argc, Argv)) {
      return std::nullopt;
    }
  }
  if (one.hosts == 0 || !Bench.runnable(one)) {
    return std::nullopt;
  }
  return std::vector<TCase>{one};
}

// The bench's whole run. Every child is killed on every way out, and the descriptor limit is
// raised for the utility to inherit. Exits 2 when the command line is off, 1 when an exception
// left or a target was not met, 0 otherwise.
template <typename TCase, typename TCaseFigures>
int RunBenchOfHosts(int Argc, char** Argv, const TBenchOfHosts<TCase, TCaseFigures>& Bench) {
  std::optional<std::vector<TCase>> cases;
  try {
    cases = ReadCases(Argc, Argv, Bench);
  } catch (const std::logic_error&) {
    // a count that is not a number
  }
  if (!cases) {
    std::fprintf(stderr, "%s\n", Bench.usage);
    return 2;
  }
  KillChildrenOnSignals();
  RaiseOpenFilesLimit();
  std::printf("%s: %s (load average %s)\n\n", Bench.name, Bench.heading.c_str(),
              LoadAverage().c_str());
  std::fflush(stdout);
  try {
    std::vector<TCaseFigures> figures;
    for (const TCase& bench : *cases) {
      figures.push_back(Bench.runCase(bench));
      Bench.printCase(figures.back());
      std::fflush(stdout);
    }
    return Bench.printTable(figures) ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", Bench.name, error.what());
    return 1;
  }
}
