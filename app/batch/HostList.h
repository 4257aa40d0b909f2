#pragma once
// The hosts a batch run plays to: every --host in the order given, then the lines of each --hosts
// file in turn, less those another shard plays. Each gets the names its records go by, and the
// variables its line of the hosts file gives a test script.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostText.h"
#include "Options.h"

struct THostEntry {
  std::string text;      // as written on the command line or in the file
  std::size_t position;  // in the whole list, from 1
  std::size_t index;     // among the hosts this run plays, from 0: its report suite
  std::string name;      // the report's name for it: the text, with its position when listed twice
  std::string files;     // --output-dir: its files' path without the ending
  // Initialized, so that an entry written without them (one --host, a test's) needs no more.
  std::map<std::string, std::string> variables{};  // the NAME=VALUE words of its hosts-file line
  std::string source{};                            // "FILE:LINE" for a hosts-file line, else empty
};

class THostList {
 public:
  using TComplain = std::function<void(const std::string&)>;
  // How faults are said: a run stops at the first, in its messages' words; --check goes on through
  // every file and line, and names each fault as FILE:LINE: or FILE: (the form editors read), and
  // it plays no shard: every host listed is checked.
  enum class TFaults { kFirst, kEvery };

  // Reads the list; returns the exit code of a fault (a hosts file that cannot be read, a line
  // that is not a host, no host at all), having said what it is through Complain, or 0. With
  // kEvery the code is that of the most serious fault (66 before 65).
  int Read(const TOptions& Options, const TComplain& Complain, TFaults Faults = TFaults::kFirst);

  const std::vector<THostEntry>& Played() const { return played_; }
  // The run is one of many hosts (more than one listed, a hosts file, or a shard of a list): its
  // output names the host on every line, and a table of the results ends it.
  bool Many() const { return many_; }

 private:
  struct TListed {
    THostsFileLine line;
    std::string source;
  };

  int ReadFile(const std::string& Path, std::vector<TListed>& Hosts, const TComplain& Complain,
               TFaults Faults);
  void Name(const TOptions& Options);

  std::vector<THostEntry> played_;
  bool many_ = false;
};
