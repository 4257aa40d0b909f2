#pragma once
// TBatchTable: what standard error shows of a batch run's results. With one host, as always: the
// summary ("PASS" or "FAIL: ..."). With many: a progress line (hosts done of all, passed, failed)
// while the hosts run, and a table of every host's result with a line of totals at the end. It
// only prints: the verdict (Verdict.h) decides the results and the exit code.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ErrorChannel.h"
#include "HostList.h"
#include "Verdict.h"

class TBatchTable {
 public:
  // Hosts: those the run plays (they must outlive the table). Errors: where it prints.
  TBatchTable(const std::vector<THostEntry>& Hosts, TErrorChannel& Errors);

  void Add(const THostEntry& Host, THostResult Result);
  bool Ended(std::size_t Index) const { return results_[Index].has_value(); }
  const std::vector<std::optional<THostResult>>& Results() const { return results_; }

  // The summary line of a run of one host; empty prints nothing.
  void PrintSummary(const TSummary& Summary);
  // The table of many hosts, with its totals; the hosts with no result count as interrupted.
  // RunFailures (when not empty) follows the totals: what the run lost that is no host's.
  void PrintTable(const std::string& RunFailures = {});

 private:
  void ShowProgress();

  const std::vector<THostEntry>& hosts_;
  TErrorChannel& errors_;
  std::vector<std::optional<THostResult>> results_;
  std::size_t done_ = 0;
  std::size_t passed_ = 0;
};
