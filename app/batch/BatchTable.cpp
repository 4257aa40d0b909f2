#include "BatchTable.h"

#include <algorithm>
#include <cstdio>

#include "Options.h"
#include "TerminationSignals.h"

namespace {

enum class TKind { kPass, kFail, kNoSession, kClosed, kNoFile, kInterrupted };

TKind KindOf(const std::optional<THostResult>& Result) {
  if (!Result || Result->code >= ExitCodes::kSignalBase) {
    return TKind::kInterrupted;
  }
  switch (Result->code) {
    case ExitCodes::kSuccess:
      return TKind::kPass;
    case ExitCodes::kNoSession:
      return TKind::kNoSession;
    case ExitCodes::kHostClosed:
      return TKind::kClosed;
    case ExitCodes::kNoInput:
      return TKind::kNoFile;
    default:
      return TKind::kFail;
  }
}

std::string ResultText(const std::optional<THostResult>& Result) {
  switch (KindOf(Result)) {
    case TKind::kPass:
      return "PASS";
    case TKind::kNoSession:
      return "NO SESSION";
    case TKind::kClosed:
      return "CLOSED";
    case TKind::kNoFile:
      return "NO FILE";
    case TKind::kInterrupted:
      return "INTERRUPTED";
    case TKind::kFail:
      break;
  }
  return "FAIL: " + Result->failures.front();
}

// The exit codes of hosts, most serious first: a host that could not be tested at all, then one
// whose test was cut short, then one that failed a check.
constexpr int kSeriousness[] = {ExitCodes::kNoSession, ExitCodes::kHostClosed, ExitCodes::kNoInput,
                                ExitCodes::kCheckFailed, ExitCodes::kIoError};

std::string Padded(std::string Text, std::size_t Width, bool Right = false) {
  if (Text.size() < Width) {
    Text.insert(Right ? 0 : Text.size(), Width - Text.size(), ' ');
  }
  return Text;
}

}  // namespace

void TBatchTable::Begin(const std::vector<THostEntry>& Hosts, bool Many, bool Progress) {
  hosts_ = &Hosts;
  results_.assign(Hosts.size(), std::nullopt);
  many_ = Many;
  progress_ = Many && Progress;
  ShowProgress();
}

void TBatchTable::Say(const std::string& Message) {
  ClearProgress();
  std::fprintf(stderr, "%s: %s\n", kProgramName, Message.c_str());
  ShowProgress();
}

void TBatchTable::Add(const THostEntry& Host, THostResult Result) {
  ++done_;
  passed_ += Result.code == ExitCodes::kSuccess ? 1 : 0;
  results_[Host.index] = std::move(Result);
  ShowProgress();
}

int TBatchTable::End(int Signal, bool OutputFailed, bool ReportFailed) {
  ClearProgress();
  return many_ ? EndMany(Signal, OutputFailed || ReportFailed) : EndOne(Signal, ReportFailed);
}

// One host: its summary line and its own exit code, as a run of it alone has always ended.
int TBatchTable::EndOne(int Signal, bool ReportFailed) {
  THostResult result = results_.front().value_or(THostResult{});
  if (!results_.front()) {
    // Stopped before its connect.
    result.code = ExitCodes::kSignalBase + Signal;
    result.failures = {"interrupted by " + TTerminationSignals::Name(Signal)};
    result.judged = true;
  }
  if (!result.judged) {
    return result.code;  // the error said it all
  }
  if (ReportFailed) {
    result.failures.push_back("the JUnit report was not written");
    result.code = result.code == ExitCodes::kSuccess ? ExitCodes::kIoError : result.code;
  }
  if (result.failures.empty()) {
    std::fputs("PASS\n", stderr);
    return ExitCodes::kSuccess;
  }
  std::string summary = "FAIL:";
  for (std::size_t i = 0; i < result.failures.size(); ++i) {
    summary += (i == 0 ? " " : "; ") + result.failures[i];
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  return result.code;
}

int TBatchTable::EndMany(int Signal, bool OutputFailed) {
  PrintTable();
  if (Signal != 0) {
    return ExitCodes::kSignalBase + Signal;
  }
  for (const int code : kSeriousness) {
    const bool any = std::any_of(results_.begin(), results_.end(), [code](const auto& Result) {
      return Result && Result->code == code;
    });
    if (any) {
      return code;
    }
  }
  // Without a signal every host has ended, with one of the codes above or 0.
  return OutputFailed ? ExitCodes::kIoError : ExitCodes::kSuccess;
}

void TBatchTable::PrintTable() const {
  std::size_t hostWidth = 4;
  for (const THostEntry& host : *hosts_) {
    hostWidth = std::max(hostWidth, host.name.size());
  }
  std::string table = Padded("HOST", hostWidth) + "  " + Padded("SENT", 6, true) + "  " +
                      Padded("REPLIES", 8, true) + "  RESULT\n";
  std::size_t counts[6] = {};
  for (std::size_t i = 0; i < results_.size(); ++i) {
    const std::optional<THostResult>& result = results_[i];
    ++counts[static_cast<int>(KindOf(result))];
    table += Padded((*hosts_)[i].name, hostWidth) + "  " +
             Padded(std::to_string(result ? result->sent : 0), 6, true) + "  " +
             Padded(std::to_string(result ? result->replyLines : 0), 8, true) + "  " +
             ResultText(result) + "\n";
  }
  const auto count = [&](TKind Kind) { return std::to_string(counts[static_cast<int>(Kind)]); };
  table += std::to_string(results_.size()) + (results_.size() == 1 ? " host: " : " hosts: ") +
           count(TKind::kPass) + " passed, " + count(TKind::kFail) + " failed, " +
           count(TKind::kNoSession) + " no session, " + count(TKind::kClosed) + " closed";
  for (const TKind kind : {TKind::kNoFile, TKind::kInterrupted}) {
    if (counts[static_cast<int>(kind)] > 0) {
      table += ", " + count(kind) + (kind == TKind::kNoFile ? " no file" : " interrupted");
    }
  }
  table += "\n";
  std::fputs(table.c_str(), stderr);
}

// On a terminal only: a log or a CI job's output would fill with the carriage returns.
void TBatchTable::ShowProgress() {
  if (!progress_) {
    return;
  }
  std::fprintf(stderr, "\r%zu/%zu done, %zu passed, %zu failed\033[K", done_, results_.size(),
               passed_, done_ - passed_);
  std::fflush(stderr);
  progressShown_ = true;
}

void TBatchTable::ClearProgress() {
  if (progressShown_) {
    std::fputs("\r\033[K", stderr);
    progressShown_ = false;
  }
}
