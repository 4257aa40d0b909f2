#include "Findings.h"

#include "Transcript.h"

std::string NoPromptText(std::chrono::milliseconds PromptTimeout) {
  return "no prompt within " + std::to_string(PromptTimeout.count()) + " ms";
}

std::vector<std::string> CheckFailures(const TReplyChecks& Checks, const TScriptRun& Run,
                                       const TRunMonitor& Monitor,
                                       const std::optional<std::string>& PromptText,
                                       std::chrono::milliseconds PromptTimeout) {
  std::vector<std::string> failures = Checks.Failures();
  if (Run.PromptTimeouts() > 0) {
    const std::int32_t more = Run.PromptTimeouts() - 1;
    failures.push_back(NoPromptText(PromptTimeout) + " after '" +
                       TTranscript::Shown(Run.FirstPieceWithoutPrompt()) + "'" +
                       (more > 0 ? " and " + std::to_string(more) + " more" : ""));
  }
  if (Monitor.PromptNotEvaluated().Any()) {
    failures.push_back("the prompt '" + PromptText.value_or("") + "' " +
                       Monitor.PromptNotEvaluated().Description());
  }
  return failures;
}
