#pragma once
// What a run's checks found once it has ended, in the words batch mode's summary and the window's
// verdict both use: each failed --expect and --fail-on, then the prompt that did not come in time
// or could not be evaluated.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Checks.h"
#include "RunMonitor.h"
#include "ScriptRun.h"

// "no prompt within N ms": a piece after which the prompt did not come.
std::string NoPromptText(std::chrono::milliseconds PromptTimeout);

// PromptText: --prompt as given (none: the run was not paced by the prompt).
std::vector<std::string> CheckFailures(const TReplyChecks& Checks, const TScriptRun& Run,
                                       const TRunMonitor& Monitor,
                                       const std::optional<std::string>& PromptText,
                                       std::chrono::milliseconds PromptTimeout);
