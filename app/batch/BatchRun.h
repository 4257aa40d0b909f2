#pragma once
// TBatchRun: the whole of a batch run. It reads the host list, checks and opens the files (a test
// script read once and checked for every host's variables) before anything is sent, runs as many
// hosts at a time as --jobs allows (each a THostRun) from one event loop, writes their reply lines
// to standard output, stops them at a termination signal, and at the end prints the summary or the
// table, writes the JUnit report and returns the exit code.

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "BatchTable.h"
#include "ErrorChannel.h"
#include "HostList.h"
#include "HostRun.h"
#include "Options.h"
#include "OutputFiles.h"
#include "TerminationSignals.h"

class TBatchRun : public THostRunOwner {
 public:
  explicit TBatchRun(const TOptions& Options);
  ~TBatchRun();
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

  // Runs the batch in the event loop of the application object that exists; the exit code.
  int Execute();

 private:
  // THostRunOwner, for the host runs alone
  int Signal() const override { return signals_.Received(); }
  void Output(const THostEntry& Host, const TReplyBlock& Lines) override;
  void FlushOutput() override;
  void Say(const THostEntry& Host, const std::string& Message) override;
  void HostEnded(const THostEntry& Host, THostResult Result) override;

  int CheckFiles();
  int CheckScript();
  int CheckNoOutputIsAnother();
  int OpenRecords();
  int LimitJobsToOpenFiles();
  void StartNextHosts();
  void StartNextHostsSoon();
  void SignalReceived();
  void EndWhenOutputWritten();
  void HoldReading(std::size_t Index);
  void OutputProgressed();
  void NoteOutputFailure();
  void FlushOutputSoon();
  int Finish();

  const TOptions& options_;
  THostList hosts_;
  THostRunSettings settings_;
  TErrorChannel errors_;
  TStandardOutput output_;
  TTerminationSignals signals_;
  std::unique_ptr<TJUnitReport> report_;
  std::unique_ptr<TBatchTable> table_;
  std::vector<std::unique_ptr<THostRun>> running_;  // by position in the played list
  std::size_t nextHost_ = 0;
  std::size_t active_ = 0;
  std::size_t jobs_ = 1;
  bool flushPosted_ = false;
  bool startPosted_ = false;
  bool waitingForOutput_ = false;  // every host has ended; the reader has lines still to take
  bool outputFailureSaid_ = false;
  std::set<std::size_t> held_;                // hosts not read from while the reader catches up
  int notStartedCode_ = ExitCodes::kSuccess;  // one host whose records could not be opened
};
