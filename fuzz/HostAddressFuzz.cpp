// Fuzz target for the host address rules.
//
// The input is the text typed as the host address. Properties: a text holding a control byte
// (below 0x20, or 0x7F) is refused as no host name, and no other text is; a text taken as an IPv4
// address is four decimal numbers of at most 255 (blanks around the whole allowed) and names the
// address those numbers name; every such text is taken; every other text the system's numeric IPv4
// parser reads, and every other text of digits, dots and blanks, is refused. Nothing is ever looked
// up: the resolver's entry points below stop the run if the rules call them.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostAddress.h"

struct addrinfo;
struct hostent;

extern "C" int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**) {
  std::abort();  // the rules made a lookup
}
extern "C" hostent* gethostbyname(const char*) {
  std::abort();
}

namespace {

// The numbers of a text written as four decimal numbers of at most 255, or nothing. Written
// differently from the rules under test: trim, split at every dot, then judge each part.
bool FourDecimalNumbers(const std::string& Text, std::uint32_t* Address) {
  const std::size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return false;
  }
  const std::string body = Text.substr(first, Text.find_last_not_of(' ') - first + 1);
  std::vector<std::string> parts(1);
  for (char c : body) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4) {
    return false;
  }
  std::uint32_t address = 0;
  for (const std::string& part : parts) {
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const std::size_t nonZero = part.find_first_not_of('0');
    const std::string digits = nonZero == std::string::npos ? "0" : part.substr(nonZero);
    if (digits.size() > 3 || std::stoi(digits) > 255) {
      return false;
    }
    address = (address << 8) | static_cast<std::uint32_t>(std::stoi(digits));
  }
  *Address = address;
  return true;
}

bool SystemReadsAsIpv4(const std::string& Text) {
  in_addr ignored{};
  return Text.find('\0') == std::string::npos && inet_aton(Text.c_str(), &ignored) != 0;
}

bool OnlyDigitsDotsAndBlanks(const std::string& Text) {
  return Text.find_first_not_of("0123456789. ") == std::string::npos;
}

bool HoldsByteBelowSpaceOrDelete(const std::string& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const THostText result = ClassifyHostText(text);
  std::uint32_t expected = 0;
  if (HoldsByteBelowSpaceOrDelete(text) != (result.kind == THostTextKind::kInvalidName)) {
    std::abort();
  }
  if (result.kind == THostTextKind::kInvalidName) {
    return 0;
  }
  if (FourDecimalNumbers(text, &expected)) {
    if (result.kind != THostTextKind::kIpv4 || result.ipv4 != expected) {
      std::abort();
    }
  } else if (result.kind == THostTextKind::kIpv4) {
    std::abort();
  } else if ((SystemReadsAsIpv4(text) || (!text.empty() && OnlyDigitsDotsAndBlanks(text))) &&
             result.kind != THostTextKind::kInvalidIpv4) {
    std::abort();
  }
  return 0;
}
