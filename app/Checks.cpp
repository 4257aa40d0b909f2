#include "Checks.h"

#include <utility>

void TReplyChecks::Expect(TRegularExpression Pattern) {
  expected_.push_back({std::move(Pattern), false, {}});
}

void TReplyChecks::FailOn(TRegularExpression Pattern) {
  forbidden_.push_back({std::move(Pattern), false, {}});
}

void TReplyChecks::Line(std::string_view Text) {
  for (auto* checks : {&expected_, &forbidden_}) {
    for (TCheck& check : *checks) {
      if (!check.matched && check.pattern.Matches(Text)) {
        check.matched = true;
        check.firstLine = Text;
      }
    }
  }
}

std::vector<std::string> TReplyChecks::Failures() const {
  std::vector<std::string> failures;
  for (const TCheck& check : expected_) {
    if (!check.matched) {
      failures.push_back("expected '" + check.pattern.Pattern() + "'");
    }
  }
  for (const TCheck& check : forbidden_) {
    if (check.matched) {
      failures.push_back("'" + check.pattern.Pattern() + "' matched '" + check.firstLine + "'");
    }
  }
  return failures;
}
