#include "HostText.h"

namespace {

// "[address]" or "[address]:port"; anything else leaves the text whole.
void SplitBracketed(const std::string& Text, THostPort& Target) {
  const std::size_t close = Text.find(']');
  if (close == std::string::npos || close == 1) {
    return;
  }
  const std::string rest = Text.substr(close + 1);
  if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) {
    return;
  }
  Target.Host = Text.substr(1, close - 1);
  Target.Port = rest.empty() ? std::string() : rest.substr(1);
}

}  // namespace

THostPort SplitHostPort(const std::string& Text) {
  THostPort target{Text, {}};
  if (Text.empty()) {
    return target;
  }
  if (Text.front() == '[') {
    SplitBracketed(Text, target);
    return target;
  }
  const std::size_t colon = Text.find(':');
  const bool singleColon =
      colon != std::string::npos && Text.find(':', colon + 1) == std::string::npos;
  if (singleColon && colon > 0 && colon + 1 < Text.size()) {
    target.Host = Text.substr(0, colon);
    target.Port = Text.substr(colon + 1);
  }
  return target;
}
