#include "HostList.h"

#include <map>
#include <set>
#include <string_view>

#include "HostText.h"
#include "TextFile.h"

namespace {

// Blanks around a line go, and with them its line end.
std::string Trimmed(const std::string& Line) {
  const char* kBlanks = " \t\n";
  const std::size_t first = Line.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return {};
  }
  return Line.substr(first, Line.find_last_not_of(kBlanks) - first + 1);
}

// Which hosts files listed no host, when together they listed none.
std::string NoHostListed(const std::vector<std::string>& Files) {
  if (Files.size() == 1) {
    return "the hosts file '" + Files.front() + "' lists none";
  }
  std::string names;
  for (const std::string& file : Files) {
    names += (names.empty() ? "'" : ", '") + file + "'";
  }
  return "the hosts files " + names + " list none";
}

}  // namespace

int THostList::Read(const TOptions& Options, const TComplain& Complain, TFaults Faults) {
  std::vector<TListed> hosts;
  for (const std::string& host : Options.hosts) {
    hosts.push_back({{host, {}}, {}});
  }
  int fault = ExitCodes::kSuccess;
  for (const std::string& path : Options.hostsFiles) {
    const int code = ReadFile(path, hosts, Complain, Faults);
    if (code != ExitCodes::kSuccess && Faults == TFaults::kFirst) {
      return code;
    }
    if (fault != ExitCodes::kNoInput) {
      fault = code == ExitCodes::kSuccess ? fault : code;
    }
  }
  if (hosts.empty()) {
    if (fault != ExitCodes::kSuccess) {
      return fault;
    }
    if (Faults == TFaults::kEvery) {
      for (const std::string& path : Options.hostsFiles) {
        Complain(path + ": the hosts file lists no host");
      }
      return ExitCodes::kDataError;
    }
    Complain("no host to test: " + NoHostListed(Options.hostsFiles));
    return ExitCodes::kUsage;
  }
  // With every fault said, the hosts that are sound are still listed, for what is checked next.
  many_ = hosts.size() > 1 || !Options.hostsFiles.empty() || Options.shard.has_value();
  const TOptions::TShard shard =
      Faults == TFaults::kFirst ? Options.shard.value_or(TOptions::TShard{}) : TOptions::TShard{};
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::size_t position = i + 1;
    if (position % static_cast<std::size_t>(shard.count) ==
        static_cast<std::size_t>(shard.index) % static_cast<std::size_t>(shard.count)) {
      TListed& listed = hosts[i];
      played_.push_back({std::move(listed.line.host),
                         position,
                         played_.size(),
                         {},
                         {},
                         std::move(listed.line.variables),
                         std::move(listed.source)});
    }
  }
  if (played_.empty()) {
    // A CI job that tests nothing must not pass: the shards outnumber the hosts.
    Complain("no host in shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count) +
             ": the list has " + std::to_string(hosts.size()));
    return ExitCodes::kUsage;
  }
  Name(Options);
  return fault;
}

int THostList::ReadFile(const std::string& Path, std::vector<TListed>& Hosts,
                        const TComplain& Complain, TFaults Faults) {
  TTextFile file;
  if (!file.Open(Path)) {
    Complain(Faults == TFaults::kFirst
                 ? "cannot read the hosts file '" + Path + "': " + file.ErrorText()
                 : Path + ": cannot read the hosts file: " + file.ErrorText());
    return ExitCodes::kNoInput;
  }
  constexpr std::size_t kLongestLine = 4096;
  std::string line;
  std::string piece;
  int code = ExitCodes::kSuccess;
  for (std::size_t number = 1;; ++number) {
    line.clear();
    bool read = false;
    // A line longer than the pieces a read gives is taken whole: it is refused below.
    // A carriage return alone ends a line as a line feed does: hosts are never run together.
    while (file.ReadLine(piece, kLongestLine, TLineEnds::kAny)) {
      read = true;
      line += piece;
      if (!piece.empty() && piece.back() == '\n') {
        break;
      }
    }
    if (!read) {
      return code;
    }
    // A byte-order mark that an editor put before the first line is not part of a host.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (number == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      line.erase(0, kByteOrderMark.size());
    }
    const std::string host = Trimmed(line);
    if (host.empty() || host.front() == '#') {
      continue;
    }
    const std::string source = Path + ":" + std::to_string(number);
    THostsFileLine listed;
    if (const std::string problem = ReadHostsFileLine(host, listed); !problem.empty()) {
      Complain(source + ": " + problem);
      if (Faults == TFaults::kFirst) {
        return ExitCodes::kDataError;
      }
      code = ExitCodes::kDataError;
      continue;
    }
    Hosts.push_back({std::move(listed), source});
  }
}

// A host listed twice is played twice: the report tells the two apart by position, and so do the
// files of each.
void THostList::Name(const TOptions& Options) {
  std::map<std::string, int> listed;
  for (const THostEntry& host : played_) {
    ++listed[host.text];
  }
  std::set<std::string> taken;
  for (THostEntry& host : played_) {
    const std::string where = "#" + std::to_string(host.position);
    host.name = listed[host.text] > 1 ? host.text + " " + where : host.text;
    if (Options.outputDir.empty()) {
      continue;
    }
    std::string file = SafeFileName(host.text);
    for (std::string suffix = "_" + where.substr(1); !taken.insert(file).second;) {
      file += suffix;
      suffix = "_";
    }
    host.files = Options.outputDir + "/" + file;
  }
}
