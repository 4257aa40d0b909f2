#include "Verdict.h"

#include <algorithm>
#include <utility>

#include "Options.h"
#include "TerminationSignals.h"

namespace {

constexpr char kOutputLost[] = "write error on standard output";
constexpr char kReportLost[] = "the JUnit report was not written";

TEnding Interrupted(int Signal, std::string Message = {}) {
  return {ExitCodes::kSignalBase + Signal, "interrupted by " + TTerminationSignals::Name(Signal),
          std::move(Message)};
}

}  // namespace

TEnding EndingOf(const THostEvents& Events) {
  using TOutcome = TScriptRun::TOutcome;
  switch (Events.outcome) {
    case TOutcome::kError:
      // The error is said in any case: it is what went wrong, even when a signal came after it.
      if (!Events.sessionStarted) {
        return {ExitCodes::kNoSession, Events.error, Events.error};
      }
      if (Events.signal != 0) {
        return Interrupted(Events.signal, Events.error);
      }
      return {ExitCodes::kHostClosed, Events.error, Events.error};
    case TOutcome::kNoSession: {
      if (Events.signal != 0) {
        return Interrupted(Events.signal);
      }
      // A reset is not a refusal (that is a connect the host never took): the host accepted the
      // session and ended it. Whether the socket tells that as the connect's outcome or as the
      // end of a session just connected depends only on which the event loop saw first, so both
      // are the host closing the session: one behaviour, one verdict.
      if (Events.connectReset) {
        return {ExitCodes::kHostClosed, Events.hostEnding, Events.hostEnding};
      }
      const std::string reason = Events.connectFailure.empty()
                                     ? "not connected " +
                                           std::to_string(Events.connectTimeout.count()) +
                                           " ms after connecting"
                                     : Events.connectFailure;
      return {ExitCodes::kNoSession, reason, reason};
    }
    case TOutcome::kNoFile:
      return {ExitCodes::kNoInput, "cannot read the command file",
              "cannot read the command file '" + Events.commandFile + "'"};
    case TOutcome::kStopped:
      if (Events.signal != 0) {
        return Interrupted(Events.signal);
      }
      return {ExitCodes::kHostClosed, Events.hostEnding, Events.hostEnding};
    case TOutcome::kStepFailed:
      // The summary and the table name the step: nothing more to say on standard error. A host
      // that ended the session is the host's end, as for a plain file.
      if (Events.signal != 0) {
        return Interrupted(Events.signal);
      }
      return {Events.stepClosed ? ExitCodes::kHostClosed : ExitCodes::kCheckFailed,
              Events.stepFailure, "", true};
    case TOutcome::kPlayed:
      break;
  }
  return Events.signal != 0 ? Interrupted(Events.signal) : TEnding{};
}

THostResult Judge(const TEnding& Ending, const THostFindings& Findings) {
  THostResult result;
  result.code = Ending.code;
  if (Ending.code == ExitCodes::kNoSession || Ending.code == ExitCodes::kNoInput) {
    result.failures.push_back(Ending.reason);
    return result;
  }
  result.judged = true;
  result.stepFailed = Ending.stepFailed;
  if (!Ending.reason.empty()) {
    result.failures.push_back(Ending.reason);
  }
  result.failures.insert(result.failures.end(), Findings.checkFailures.begin(),
                         Findings.checkFailures.end());
  result.failures.insert(result.failures.end(), Findings.recordFailures.begin(),
                         Findings.recordFailures.end());
  result.recordFailures = Findings.recordFailures.size();
  if (result.code == ExitCodes::kSuccess && !result.failures.empty()) {
    result.code = Findings.checkFailures.empty() ? ExitCodes::kIoError : ExitCodes::kCheckFailed;
  }
  return result;
}

TResultKind KindOf(const std::optional<THostResult>& Result) {
  // Signal codes vary with the signal number, so they are caught by range before the switch, whose
  // default takes kCheckFailed and kIoError.
  if (!Result || Result->code >= ExitCodes::kSignalBase) {
    return TResultKind::kInterrupted;
  }
  switch (Result->code) {
    case ExitCodes::kSuccess:
      return TResultKind::kPass;
    case ExitCodes::kNoSession:
      return TResultKind::kNoSession;
    case ExitCodes::kHostClosed:
      return TResultKind::kClosed;
    case ExitCodes::kNoInput:
      return TResultKind::kNoFile;
    default:
      return TResultKind::kFail;
  }
}

TSummary SummaryOfOne(const std::optional<THostResult>& Result, int Signal, bool ReportFailed,
                      bool OutputFailed) {
  THostResult result = Result.value_or(THostResult{});
  if (!Result) {
    // Stopped before its connect.
    result.code = ExitCodes::kSignalBase + Signal;
    result.failures = {"interrupted by " + TTerminationSignals::Name(Signal)};
    // Marked as judged so that the interruption gets a summary line instead of the early return
    // below.
    result.judged = true;
  }
  if (!result.judged) {
    return {result.code, {}};  // the error said it all
  }
  if (OutputFailed) {
    // With four failures of which the last two are records, this points at index 2, so the lost
    // output goes after the ending and the checks and before the host's own records.
    const auto records = result.failures.end() - static_cast<std::ptrdiff_t>(result.recordFailures);
    result.failures.insert(records, kOutputLost);
  }
  if (ReportFailed) {
    result.failures.push_back(kReportLost);
  }
  if ((OutputFailed || ReportFailed) && result.code == ExitCodes::kSuccess) {
    result.code = ExitCodes::kIoError;
  }
  if (result.failures.empty()) {
    return {ExitCodes::kSuccess, "PASS"};
  }
  std::string line = "FAIL:";
  for (std::size_t i = 0; i < result.failures.size(); ++i) {
    line += (i == 0 ? " " : "; ") + result.failures[i];
  }
  return {result.code, line};
}

std::string RunFailuresLine(bool OutputFailed, bool ReportFailed) {
  std::string line;
  for (const auto& [failed, text] :
       {std::pair{OutputFailed, kOutputLost}, std::pair{ReportFailed, kReportLost}}) {
    if (failed) {
      line += (line.empty() ? "FAIL: " : "; ") + std::string(text);
    }
  }
  return line;
}

int ExitCodeOfMany(const std::vector<std::optional<THostResult>>& Results, int Signal,
                   bool RunRecordsFailed) {
  if (Signal != 0) {
    return ExitCodes::kSignalBase + Signal;
  }
  constexpr int kSeriousness[] = {ExitCodes::kNoSession, ExitCodes::kHostClosed,
                                  ExitCodes::kNoInput, ExitCodes::kCheckFailed,
                                  ExitCodes::kIoError};
  // The first code in the list that some host has wins, whatever its numeric value: kCheckFailed
  // on one host and kNoSession on another give kNoSession. Hosts without a result are passed over.
  for (const int code : kSeriousness) {
    const bool any = std::any_of(Results.begin(), Results.end(), [code](const auto& Result) {
      return Result && Result->code == code;
    });
    if (any) {
      return code;
    }
  }
  // Without a signal every host has ended, with one of the codes above or 0.
  return RunRecordsFailed ? ExitCodes::kIoError : ExitCodes::kSuccess;
}
