// The port text rule: numbers read whole and in range, everything else not starting with a digit
// a service name.

#include "PortText.h"

#include <arpa/inet.h>
#include <netdb.h>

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

TPortText LookUpPortText(const std::string& Text) {
  const TPortText text = ClassifyPortText(Text);
  if (text.kind != TPortTextKind::kServiceName) {
    return text;
  }
  // As the socket resolves it: without the spaces around it, and no longer than it takes.
  constexpr std::size_t kMaxServiceText = 31;
  const std::size_t first = Text.find_first_not_of(' ');
  const std::string name = Text.substr(first, Text.find_last_not_of(' ') - first + 1);
  const servent* entry =
      name.size() <= kMaxServiceText ? ::getservbyname(name.c_str(), "tcp") : nullptr;
  if (entry == nullptr) {
    return {};
  }
  return {TPortTextKind::kServiceName, ntohs(static_cast<std::uint16_t>(entry->s_port))};
}
