#pragma once
// A regular expression in Qt's (PCRE2) syntax, matched against reply lines (printable ASCII).
//
// The engine runs compiled to machine code, within its limits on backtracking, depth and memory.
// A subject that would take it past one of them (a pattern that backtracks without end on it)
// gets no answer: neither a match nor the lack of one.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TRegularExpression {
 public:
  enum class TMatch {
    kNoMatch,
    kMatch,
    kNotEvaluated,  // the engine gave up on the subject
  };
  // Why a match is kNotEvaluated. The engine does not say which of its limits it reached.
  static constexpr const char* kNotEvaluatedReason = "the engine gave up at one of its limits";

  enum class TCase { kSensitive, kIgnored };

  explicit TRegularExpression(const std::string& Pattern, TCase Case = TCase::kSensitive);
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

  // Where the first match in Subject is, and what its named groups took (a group that took part
  // in no match takes an empty text).
  struct TFound {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::pair<std::string, std::string>> named;
  };
  TMatch Find(std::string_view Subject, TFound& Found) const;
  // The names of the pattern's named groups, (?<name>...), in the order they open.
  const std::vector<std::string>& GroupNames() const;
  // Text that matches itself and nothing else.
  static std::string Escape(std::string_view Text);

 private:
  struct Impl;
  std::string pattern_;
  std::unique_ptr<Impl> d_;
};
