#pragma once
// The hosts a batch run plays to: every --host in the order given, then the lines of each --hosts
// file in turn, less those another shard plays. Each gets the names its records go by.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Options.h"

struct THostEntry {
  std::string text;      // as written on the command line or in the file
  std::size_t position;  // in the whole list, from 1
  std::size_t index;     // among the hosts this run plays, from 0: its report suite
  std::string name;      // the report's name for it: the text, with its position when listed twice
  std::string files;     // --output-dir: its files' path without the ending
};

class THostList {
 public:
  // Reads the list; returns the exit code of a fault (a hosts file that cannot be read, a line
  // that is not a host, no host at all), having said what it is through Complain, or 0.
  int Read(const TOptions& Options, const std::function<void(const std::string&)>& Complain);

  const std::vector<THostEntry>& Played() const { return played_; }
  // The run is one of many hosts (more than one listed, a hosts file, or a shard of a list): its
  // output names the host on every line, and a table of the results ends it.
  bool Many() const { return many_; }

 private:
  int ReadFile(const std::string& Path, std::vector<std::string>& Hosts,
               const std::function<void(const std::string&)>& Complain);
  void Name(const TOptions& Options);

  std::vector<THostEntry> played_;
  bool many_ = false;
};
