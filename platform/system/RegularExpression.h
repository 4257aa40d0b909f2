#pragma once
// A regular expression in Qt's (PCRE2) syntax, matched against reply lines (printable ASCII).
//
// The engine runs compiled to machine code, within its limits on backtracking, depth and memory.
// A subject that would take it past one of them (a pattern that backtracks without end on it)
// gets no answer: neither a match nor the lack of one.

#include <memory>
#include <string>
#include <string_view>

class TRegularExpression {
 public:
  enum class TMatch {
    kNoMatch,
    kMatch,
    kNotEvaluated,  // the engine gave up on the subject
  };
  // Why a match is kNotEvaluated. The engine does not say which of its limits it reached.
  static constexpr const char* kNotEvaluatedReason = "the engine gave up at one of its limits";

  explicit TRegularExpression(const std::string& Pattern);
  ~TRegularExpression();
  TRegularExpression(TRegularExpression&&) noexcept;
  TRegularExpression& operator=(TRegularExpression&&) noexcept;
  // A copy shares the compiled pattern: each host of a run has its own at no cost.
  TRegularExpression(const TRegularExpression& Other);
  TRegularExpression& operator=(const TRegularExpression& Other);

  const std::string& Pattern() const { return pattern_; }
  bool IsValid() const;
  // Why the pattern is not valid, with the offset where that was found.
  std::string ErrorText() const;

  // Some part of Subject matches.
  TMatch Match(std::string_view Subject) const;
  // A match that ends where Subject ends.
  TMatch MatchAtEnd(std::string_view Subject) const;

 private:
  struct Impl;
  std::string pattern_;
  std::unique_ptr<Impl> d_;
};
