#pragma once
// A regular expression in Qt's (PCRE2) syntax, matched against reply lines (printable ASCII).

#include <memory>
#include <string>
#include <string_view>

class TRegularExpression {
 public:
  explicit TRegularExpression(const std::string& Pattern);
  ~TRegularExpression();
  TRegularExpression(TRegularExpression&&) noexcept;
  TRegularExpression& operator=(TRegularExpression&&) noexcept;

  const std::string& Pattern() const { return pattern_; }
  bool IsValid() const;
  // Why the pattern is not valid, with the offset where that was found.
  std::string ErrorText() const;

  // Some part of Subject matches.
  bool Matches(std::string_view Subject) const;
  // A match that ends where Subject ends.
  bool MatchesAtEnd(std::string_view Subject) const;

 private:
  struct Impl;
  std::string pattern_;
  std::unique_ptr<Impl> d_;
};
