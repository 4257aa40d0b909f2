// The port text rule: numbers read whole and in range, everything else not starting with a digit
// a service name.

#include "PortText.h"

#include <charconv>

#include "ControlBytes.h"
#include "HostAddress.h"

TPortText ClassifyPortText(const std::string& Text) {
  const std::size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos || HoldsControlByte(Text)) {
    return {};
  }
  if (!IsDigit(Text[first])) {
    return {TPortTextKind::kServiceName, 0};
  }
  const char* end = Text.data() + Text.find_last_not_of(' ') + 1;
  std::uint16_t number = 0;
  const auto [at, error] = std::from_chars(Text.data() + first, end, number);
  if (error != std::errc() || at != end || number == 0) {
    return {};
  }
  return {TPortTextKind::kNumber, number};
}
