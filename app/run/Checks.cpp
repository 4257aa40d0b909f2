/*
 * Judges reply lines against two lists of expressions, one where a match is wanted and one where
 * it is a failure. The expressions are added first, since Line judges a text only against those
 * already there. Each check keeps its own state as lines arrive, and Failures and Expectations
 * turn that state into text without matching again.
 */
#include "Checks.h"

#include <utility>

void TNotEvaluated::Add(std::string_view Text) {
  // Only the first text is stored; later ones just raise the count. After three, Description gives
  // the first "and 2 more".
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
    // A line that could not be evaluated leaves matched false, so the expression gets another try
    // on each later line until one matches.
    if (!check.matched) {
      check.Consider(Text);
    }
  }
  // A forbidden expression's first match, or first line it cannot be evaluated on, fails the
  // run: the later lines cannot change that, and giving up again on each costs its time again.
  // Only a report of every line that failed needs the later matches.
  for (TCheck& check : forbidden_) {
    if (check.notEvaluated.Any()) {
      continue;
    }
    if (!check.matched) {
      check.Consider(Text);
      if (OnLineFailed && (check.matched || check.notEvaluated.Any())) {
        OnLineFailed(ForbiddenFailure(check));
      }
    } else if (OnLineFailed && check.pattern.Match(Text) == TRegularExpression::TMatch::kMatch) {
      // firstLine is left alone, so Failures still reports the first match.
      OnLineFailed(MatchedText(check.pattern, Text));
    }
  }
}

std::string TReplyChecks::MatchedText(const TRegularExpression& Pattern, std::string_view Line) {
  return "'" + Pattern.Pattern() + "' matched '" + std::string(Line) + "'";
}

std::string TReplyChecks::ExpectedFailure(const TCheck& Check) {
  return "expected '" + Check.pattern.Pattern() + "'" +
         (Check.notEvaluated.Any() ? ", which " + Check.notEvaluated.Description() : "");
}

// Needs a check that matched or could not be evaluated; Line stops calling Consider at the first
// of either, so a forbidden check never holds both.
std::string TReplyChecks::ForbiddenFailure(const TCheck& Check) {
  if (Check.matched) {
    return MatchedText(Check.pattern, Check.firstLine);
  }
  return "'" + Check.pattern.Pattern() + "' " + Check.notEvaluated.Description();
}

std::vector<TReplyChecks::TExpectation> TReplyChecks::Expectations() const {
  std::vector<TExpectation> results;
  for (const TCheck& check : expected_) {
    results.push_back({check.pattern.Pattern(), check.matched ? "" : ExpectedFailure(check)});
  }
  return results;
}

void TReplyChecks::TCheck::Consider(std::string_view Text) {
  switch (pattern.Match(Text)) {
    case TRegularExpression::TMatch::kMatch:
      matched = true;
      // The text is copied because the view's characters belong to the caller.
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
      failures.push_back(ExpectedFailure(check));
    }
  }
  for (const TCheck& check : forbidden_) {
    if (check.matched || check.notEvaluated.Any()) {
      failures.push_back(ForbiddenFailure(check));
    }
  }
  return failures;
}
