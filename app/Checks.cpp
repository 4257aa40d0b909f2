#include "Checks.h"

#include <utility>

void TNotEvaluated::Add(std::string_view Text) {
  if (count_++ == 0) {
    first_ = Text;
  }
}

std::string NotEvaluatedText(std::string_view Text, std::int32_t More) {
  return "could not be evaluated on '" + std::string(Text) + "'" +
         (More > 0 ? " and " + std::to_string(More) + " more" : "") + " (" +
         TRegularExpression::kNotEvaluatedReason + ")";
}

void TReplyChecks::Expect(TRegularExpression Pattern) {
  expected_.push_back({std::move(Pattern), false, {}, {}});
}

void TReplyChecks::FailOn(TRegularExpression Pattern) {
  forbidden_.push_back({std::move(Pattern), false, {}, {}});
}

void TReplyChecks::Line(std::string_view Text) {
  for (TCheck& check : expected_) {
    if (!check.matched) {
      check.Consider(Text);
    }
  }
  // A forbidden expression's first match, or first line it cannot be evaluated on, fails the
  // run: the later lines cannot change that, and giving up again on each costs its time again.
  for (TCheck& check : forbidden_) {
    if (!check.matched && !check.notEvaluated.Any()) {
      check.Consider(Text);
    }
  }
}

void TReplyChecks::TCheck::Consider(std::string_view Text) {
  switch (pattern.Match(Text)) {
    case TRegularExpression::TMatch::kMatch:
      matched = true;
      firstLine = Text;
      break;
    case TRegularExpression::TMatch::kNoMatch:
      break;
    case TRegularExpression::TMatch::kNotEvaluated:
      notEvaluated.Add(Text);
      break;
  }
}

std::vector<std::string> TReplyChecks::Failures() const {
  std::vector<std::string> failures;
  for (const TCheck& check : expected_) {
    if (!check.matched) {
      failures.push_back(
          "expected '" + check.pattern.Pattern() + "'" +
          (check.notEvaluated.Any() ? ", which " + check.notEvaluated.Description() : ""));
    }
  }
  for (const TCheck& check : forbidden_) {
    if (check.matched) {
      failures.push_back("'" + check.pattern.Pattern() + "' matched '" + check.firstLine + "'");
    } else if (check.notEvaluated.Any()) {
      failures.push_back("'" + check.pattern.Pattern() + "' " + check.notEvaluated.Description());
    }
  }
  return failures;
}
