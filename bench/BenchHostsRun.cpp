#include "BenchHostsRun.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

std::size_t CountReplyLines(const std::string& Path) {
  std::ifstream file(Path);
  std::size_t count = 0;
  for (std::string line; std::getline(file, line);) {
    count += line.size() >= kHostsReply.size() &&
             line.compare(line.size() - kHostsReply.size(), kHostsReply.size(), kHostsReply) == 0;
  }
  return count;
}

std::string FirstLine(const std::string& Path) {
  std::ifstream file(Path);
  std::string line;
  std::getline(file, line);
  return line;
}

int OpenForAppend(const std::string& Path) {
  return ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

}  // namespace

TScratch::TScratch(const std::string& Bench) : bench_(Bench) {
  std::string pattern = (std::filesystem::temp_directory_path() / (Bench + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TScratch::~TScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TScratch::Write(const std::string& Name, const std::string& Text) const {
  const std::string path = Path(Name);
  std::ofstream(path, std::ios::binary) << Text;
  return path;
}

std::string TScratch::Path(const std::string& Name) const {
  return (path_ / Name).string();
}

void ReadLatencies(std::istream& Words, TLatencies& Into) {
  std::string skip;
  Words >> Into.count >> skip >> Into.medianMs >> skip >> Into.p99Ms >> skip >> Into.worstMs;
}

TBenchHosts::TBenchHosts(const std::vector<std::string>& Args)
    : hosts_([&] {
        TLaunch launch;
        launch.Argv = {TTU_BENCH_HOSTS};
        launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
        return launch;
      }()) {
  for (std::string line = hosts_.ReadLine(); line != "ready"; line = hosts_.ReadLine()) {
    if (line.rfind("port ", 0) != 0) {
      throw std::runtime_error("bench_hosts did not start: " + line);
    }
    ports_.push_back(line.substr(5));
  }
}

std::string TBenchHosts::WriteHostsFile(const TScratch& Scratch) const {
  std::string text = "# " + Scratch.Bench() + ": one line per bench_hosts port\n\n";
  for (const std::string& port : ports_) {
    text += "127.0.0.1:" + port + "\n";
  }
  return Scratch.Write("hosts.txt", text);
}

void TBenchHosts::Finish(THostsCounts& Into, const TReportLine& Other) {
  std::istringstream lines(hosts_.Finish());
  std::string line;
  for (std::getline(lines, line); line != "end"; std::getline(lines, line)) {
    if (!lines) {
      throw std::runtime_error("bench_hosts ended early");
    }
    std::istringstream words(line);
    std::string kind, skip;
    words >> kind;
    if (kind == "wrong") {
      Into.wrong.push_back(line.substr(6));
    } else if (kind == "hosts") {
      words >> Into.hosts >> skip >> Into.accepted >> skip >> Into.closed >> skip >> Into.exact;
    } else {
      Other(kind, words);
    }
  }
  Into.cpuMs = CpuMs(hosts_.Process().Usage());
}

TUtilityRun RunUtility(const TScratch& Scratch, const std::vector<std::vector<std::string>>& Args,
                       bool CountReplies, std::chrono::seconds GiveUpAfter) {
  const std::string output = CountReplies ? Scratch.Path("output.txt") : "/dev/null";
  const std::string errors = Scratch.Path("errors.txt");
  const int outputFd = OpenForAppend(output);
  const int errorsFd = OpenForAppend(errors);

  TUtilityRun run;
  run.processes = Args.size();
  {
    std::vector<std::unique_ptr<TBenchChild>> children;
    const BenchClock::time_point started = BenchClock::now();
    for (const std::vector<std::string>& args : Args) {
      TLaunch launch;
      launch.Argv = {TTU_UTILITY};
      launch.Argv.insert(launch.Argv.end(), args.begin(), args.end());
      launch.StdOut = outputFd;
      launch.StdErr = errorsFd;
      children.push_back(std::make_unique<TBenchChild>(launch));
    }
    const BenchClock::time_point deadline = started + GiveUpAfter;
    for (const auto& child : children) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - BenchClock::now(), BenchClock::duration::zero()));
      if (!child->Process().WaitFor(left)) {
        run.timedOut = true;
      }
    }
    run.wallMs = Milliseconds(BenchClock::now() - started).count();
    for (const auto& child : children) {
      child->Stop();  // only those that outlived the deadline are still there
      const rusage& usage = child->Process().Usage();
      run.cpuMs += CpuMs(usage);
      run.peakRssMb += PeakRssMb(usage);
      if (ExitCode(child->Process().Status()) != 0 && run.failed++ == 0) {
        run.status = child->Process().Status();
      }
    }
  }
  ::close(outputFd);
  ::close(errorsFd);

  if (CountReplies) {
    run.replyLines = CountReplyLines(output);
  }
  run.firstError = FirstLine(errors);
  return run;
}

void PrintCaseHeading(const std::string& Case, const std::string& LoadAtStart) {
  std::printf("%s (load average at its start %s)\n", Case.c_str(), LoadAtStart.c_str());
}

void PrintFirstError(const TUtilityRun& Run) {
  if (Run.failed > 0 && !Run.firstError.empty()) {
    std::printf("  first line on standard error: %s\n", Run.firstError.c_str());
  }
}

void PrintHostsAndReplies(const THostsCounts& Hosts, const char* Received, const TUtilityRun& Run,
                          std::size_t ExpectedReplies) {
  std::printf(
      "  hosts: %zu, accepted %zu, closed %zu, received %s exactly %zu; their CPU %.0f ms\n",
      Hosts.hosts, Hosts.accepted, Hosts.closed, Received, Hosts.exact, Hosts.cpuMs);
  for (std::size_t i = 0; i < Hosts.wrong.size() && i < 5; ++i) {
    std::printf("    wrong: %s\n", Hosts.wrong[i].c_str());
  }
  if (Run.replyLines) {
    std::printf("  reply lines on standard output: %zu of %zu\n", *Run.replyLines, ExpectedReplies);
  }
}
