#pragma once
// The rules for the text of a host address, applied before anything is looked up.
//
// An IPv4 address is written as four decimal numbers of at most 255, separated by dots; leading
// zeros change nothing ("0177.0.0.1" is 177.0.0.1). The system's own parser also reads the old
// short forms ("127.1"), octal and hex parts ("0177.1", "0x7f.0.0.1") and ignores whatever follows
// a blank ("127.0.0.1 x"); an operator who types one of those has made a typo, and honouring it
// would send the run to another host. Texts made only of digits, dots and blanks that are not four
// such numbers ("127.0.0.256", "192.168.1") are typos too, and asking the name service about them
// would only keep the window waiting. A text holding a control byte names no host at all (a
// newline in it could forge a line of the transcript). Everything else is a host name or an IPv6
// literal, for the resolver.

#include <cstdint>
#include <string>

#include "ControlBytes.h"

enum class THostTextKind {
  kIpv4,         // four decimal numbers of at most 255: the address is known without a lookup
  kInvalidIpv4,  // a mistyped IPv4 address: refused without a lookup
  kInvalidName,  // holds a control byte: refused without a lookup
  kName,         // a host name or an IPv6 literal: for the resolver
};

struct THostText {
  THostTextKind kind = THostTextKind::kName;
  std::uint32_t ipv4 = 0;  // the address in host byte order, for kIpv4
};

// Blanks (spaces) are allowed around the whole text. Parts are decimal even with leading zeros:
// "192.168.001.010" is 192.168.1.10, as the operator means it.
THostText ClassifyHostText(const std::string& Text);

// The character rules the address and the socket's other properties share.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
