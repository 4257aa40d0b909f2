#pragma once
// TBatchTable: what standard error says of a batch run besides the replies. With one host, as
// always: the messages, then "PASS" or "FAIL: ..." and the exit code of that one run. With many:
// each message names its host, a progress line on a terminal (hosts done of all, passed, failed)
// is updated in place as hosts end, and a table of every host's result ends the run, with a line
// of totals. The exit code is then the most serious any host had.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostList.h"

// How one host's run went.
struct THostResult {
  int code = 0;                       // the exit code of a run of this host alone
  std::vector<std::string> failures;  // why it did not pass, the ending first
  bool judged = false;                // the file was played (in part): the checks were judged
  bool checkFailed = false;
  bool ioFailed = false;  // a record of it could not be written
  std::int32_t sent = 0;
  std::uint64_t replyLines = 0;
};

class TBatchTable {
 public:
  // Hosts: those the run plays (they must outlive the table). Progress: show the progress line.
  void Begin(const std::vector<THostEntry>& Hosts, bool Many, bool Progress);
  // A message on standard error, prefixed with the program's name.
  void Say(const std::string& Message);
  void Add(const THostEntry& Host, THostResult Result);
  bool Ended(std::size_t Index) const { return results_[Index].has_value(); }
  // The summary or the table; returns the run's exit code. Signal: the one that ended the run (0
  // for none); the hosts not ended then count as interrupted. OutputFailed: standard output could
  // not be written; ReportFailed: the JUnit report could not be.
  int End(int Signal, bool OutputFailed, bool ReportFailed);

 private:
  int EndOne(int Signal, bool ReportFailed);
  int EndMany(int Signal, bool OutputFailed);
  void PrintTable() const;
  void ShowProgress();
  void ClearProgress();

  const std::vector<THostEntry>* hosts_ = nullptr;
  std::vector<std::optional<THostResult>> results_;
  bool many_ = false;
  bool progress_ = false;
  bool progressShown_ = false;
  std::size_t done_ = 0;
  std::size_t passed_ = 0;
};
