// The host address rules: the four-number IPv4 form read here, and the typos of it refused.

#include "HostAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace {

std::size_t SkipSpaces(const std::string& Text, std::size_t i) {
  while (i < Text.size() && Text[i] == ' ') {
    ++i;
  }
  return i;
}

// Four decimal numbers of at most 255, separated by single dots, with spaces allowed around the
// whole. Writes the address in host byte order.
bool ParseDottedQuad(const std::string& Text, std::uint32_t* Address) {
  std::size_t i = SkipSpaces(Text, 0);
  std::uint32_t host = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= Text.size() || Text[i] != '.') {
        return false;
      }
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    while (i < Text.size() && IsDigit(Text[i]) && value <= 255) {
      value = value * 10 + static_cast<unsigned>(Text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) {
      return false;
    }
    host = (host << 8) | value;
  }
  if (SkipSpaces(Text, i) != Text.size()) {
    return false;
  }
  *Address = host;
  return true;
}

bool OnlyDigitsDotsAndBlanks(const std::string& Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(),
                                      [](char c) { return IsDigit(c) || c == '.' || c == ' '; });
}

// Whether the system's numeric IPv4 parser reads the text as an address, in any of its forms.
bool SystemReadsAsIpv4(const std::string& Text) {
  in_addr ignored{};
  return ::inet_aton(Text.c_str(), &ignored) != 0;
}

}  // namespace

THostText ClassifyHostText(const std::string& Text) {
  THostText result;
  // First: a zero byte would end the text early for the system's parser.
  if (HoldsControlByte(Text)) {
    result.kind = THostTextKind::kInvalidName;
  } else if (ParseDottedQuad(Text, &result.ipv4)) {
    result.kind = THostTextKind::kIpv4;
  } else if (OnlyDigitsDotsAndBlanks(Text) || SystemReadsAsIpv4(Text)) {
    result.kind = THostTextKind::kInvalidIpv4;
  }
  return result;
}
