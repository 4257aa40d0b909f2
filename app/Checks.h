#pragma once
// TReplyChecks: the judgement of a batch run's reply lines. Every --expect expression must match
// some line of the run; no --fail-on expression may match any.

#include <string>
#include <string_view>
#include <vector>

#include "RegularExpression.h"

class TReplyChecks {
 public:
  void Expect(TRegularExpression Pattern);
  void FailOn(TRegularExpression Pattern);

  void Line(std::string_view Text);

  // The checks that failed, each as "expected 'RE'" or "'RE' matched 'LINE'", in the order given.
  std::vector<std::string> Failures() const;

 private:
  struct TCheck {
    TRegularExpression pattern;
    bool matched = false;
    std::string firstLine;  // the first line it matched
  };

  std::vector<TCheck> expected_;
  std::vector<TCheck> forbidden_;
};
