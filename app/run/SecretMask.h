#pragma once
// TSecretMask: the values a test script named with %secret, which no output may show. Every text
// the utility writes about a run that plays such a script (the transcript, the reply lines, the
// reports, the messages) goes through Apply first.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

class TSecretMask {
 public:
  static constexpr std::string_view kMask = "****";

  // Value is masked from now on; an empty value has nothing to hide.
  void Add(const std::string& Value) {
    if (Value.empty() || std::find(values_.begin(), values_.end(), Value) != values_.end()) {
      return;
    }
    values_.push_back(Value);
    // The longest first, so that a value that holds another is masked whole.
    std::sort(values_.begin(), values_.end(),
              [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
  }
  bool Any() const { return !values_.empty(); }

  std::string Apply(std::string_view Text) const {
    std::string masked(Text);
    for (const std::string& value : values_) {
      for (std::size_t at = 0; (at = masked.find(value, at)) != std::string::npos;) {
        masked.replace(at, value.size(), kMask);
        at += kMask.size();
      }
    }
    return masked;
  }

 private:
  std::vector<std::string> values_;
};
