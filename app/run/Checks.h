#pragma once
// TReplyChecks: the judgement of a batch run's reply lines. Every --expect expression must match
// some line of the run; no --fail-on expression may match any. A line the engine gave up on is
// never taken for a line that does not match: a --fail-on expression fails at once, and an
// --expect expression that matched no line says which lines it could not be evaluated on.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RegularExpression.h"

// "could not be evaluated on 'TEXT' (why)", with " and N more" after the text when More > 0.
std::string NotEvaluatedText(std::string_view Text, std::int32_t More = 0);

// The texts an expression could not be evaluated on: the first of them, and how many.
class TNotEvaluated {
 public:
  void Add(std::string_view Text);
  bool Any() const { return count_ > 0; }
  std::string Description() const { return NotEvaluatedText(first_, count_ - 1); }

 private:
  std::string first_;
  std::int32_t count_ = 0;
};

class TReplyChecks {
 public:
  void Expect(TRegularExpression Pattern);
  void FailOn(TRegularExpression Pattern);

  // Some expression is to be judged.
  bool Any() const { return !expected_.empty() || !forbidden_.empty(); }
  void Line(std::string_view Text);

  // The checks that failed, in the order given: "expected 'RE'" (or "expected 'RE', which could
  // not be evaluated on ..."), "'RE' matched 'LINE'", "'RE' could not be evaluated on ...".
  std::vector<std::string> Failures() const;

  // Each --expect expression, with why it failed (empty when some line matched it).
  struct TExpectation {
    std::string pattern;
    std::string failure;
  };
  std::vector<TExpectation> Expectations() const;

  // When set, fires for every line a --fail-on expression matches (not only the first), and for
  // the first it could not be evaluated on, with the failure in the words of Failures.
  std::function<void(const std::string& Failure)> OnLineFailed;

 private:
  struct TCheck {
    TRegularExpression pattern;
    bool matched = false;
    std::string firstLine;  // the first line it matched
    TNotEvaluated notEvaluated;

    void Consider(std::string_view Text);
  };
  static std::string MatchedText(const TRegularExpression& Pattern, std::string_view Line);
  static std::string ExpectedFailure(const TCheck& Check);
  static std::string ForbiddenFailure(const TCheck& Check);

  std::vector<TCheck> expected_;
  std::vector<TCheck> forbidden_;
};
