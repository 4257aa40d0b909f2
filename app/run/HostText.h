#pragma once
// The host text an operator types (Modem IP, --host) may also name the port to connect to.

#include <string>

struct THostPort {
  std::string Host;
  std::string Port;  // empty when the text names none: the session's own port applies
};

// "host:port" (a single colon, with text on both sides) and "[address]:port" name a port;
// "[address]" is the address alone. Every other text is the host exactly as typed, so names,
// dotted addresses and IPv6 addresses (two colons or more) connect as they always did.
THostPort SplitHostPort(const std::string& Text);
