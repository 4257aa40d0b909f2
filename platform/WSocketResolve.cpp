// The socket's properties and their resolution. Proto, Port and Addr are texts the operator sets
// while no connection is open; Connect turns each into what a connection needs (a protocol number,
// a port number, an address) the first time it is used after a change. The host address rules
// (HostAddress.h) read dotted IPv4 addresses and refuse mistyped ones before any lookup; host
// names and IPv6 literals go to the system's resolver, which blocks until the lookup ends. Every
// failure raises the operator's "connect: WSocketResolve..." text.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <limits>

#include "HostAddress.h"
#include "WSocketErrors.h"
#include "WSocketImpl.h"

namespace {

// Longest protocol and port texts the resolvers accept.
constexpr std::size_t kMaxServiceText = 31;
// Longest host text the resolver accepts.
constexpr std::size_t kMaxHostText = 256;

std::string Trim(const std::string& Text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = Text.size();
  while (first < last && blank(Text[first])) {
    ++first;
  }
  while (last > first && blank(Text[last - 1])) {
    --last;
  }
  return Text.substr(first, last - first);
}

// The value of the leading decimal digits, saturated so that a long run cannot overflow.
unsigned long LeadingNumber(const std::string& Text) {
  unsigned long value = 0;
  for (std::size_t i = 0; i < Text.size() && IsDigit(Text[i]); ++i) {
    value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(Text[i] - '0'),
                                    std::numeric_limits<unsigned int>::max());
  }
  return value;
}

}  // namespace

void TWSocket::Impl::SetProperty(std::string& Field, bool& Resolved, const std::string& Value,
                                 const char* Name) {
  if (Value == Field) {
    return;
  }
  if (conn.state != wsClosed) {
    RaiseSocketException(std::string("Cannot change ") + Name + " if not closed");
  }
  Field = Trim(Value);
  Resolved = false;
}

void TWSocket::Impl::CheckReadyToConnect() const {
  if (conn.fd >= 0 && conn.state != wsClosed) {
    RaiseSocketException("Connect: Socket already in use");
  }
  if (port.empty()) {
    RaiseSocketException("Connect: No Port Specified");
  }
  if (addr.empty()) {
    RaiseSocketException("Connect: No IP Address Specified");
  }
  if (proto.empty()) {
    RaiseSocketException("Connect: No Protocol Specified");
  }
}

void TWSocket::Impl::ResolveFailure(const std::string& Text, int Error) {
  if (Error != 0) {
    lastError = Error;
  }
  RaiseSocketException("connect: " + Text);
}

// Resolves what changed since the last Connect.
void TWSocket::Impl::Resolve() {
  if (!protoResolved) {
    ResolveProtocol();
  }
  if (!portResolved) {
    ResolvePort();
  }
  if (!addrResolved) {
    ResolveAddress();
  }
}

void TWSocket::Impl::ResolveProtocol() {
  if (proto.empty() || proto.size() > kMaxServiceText) {
    ResolveFailure("WSocketResolveProto: Invalid Protocol.");
  }
  if (IsDigit(proto[0])) {
    protocol = static_cast<int>(LeadingNumber(proto));
  } else {
    const protoent* entry = HoldsZeroByte(proto) ? nullptr : getprotobyname(proto.c_str());
    if (entry == nullptr) {
      ResolveFailure("WSocketResolveProto: Cannot convert protocol '" + proto + "', Error #" +
                         std::to_string(wsa::kNoData),
                     wsa::kNoData);
    }
    protocol = entry->p_proto;
  }
  protoResolved = true;
}

void TWSocket::Impl::ResolvePort() {
  if (port.empty() || port.size() > kMaxServiceText) {
    ResolveFailure("WSocketResolvePort: Invalid Port.");
  }
  if (IsDigit(port[0])) {
    portNumber = static_cast<std::uint16_t>(LeadingNumber(port) & 0xFFFFu);
  } else {
    const servent* entry = HoldsZeroByte(port) ? nullptr : getservbyname(port.c_str(), "tcp");
    if (entry == nullptr) {
      ResolveFailure("WSocketResolvePort: Cannot convert port '" + port + "', Error #" +
                         std::to_string(wsa::kNoData),
                     wsa::kNoData);
    }
    portNumber = ntohs(static_cast<std::uint16_t>(entry->s_port));
  }
  portResolved = true;
}

void TWSocket::Impl::ResolveAddress() {
  if (addr.empty() || addr.size() > kMaxHostText) {
    ResolveFailure("WSocketResolveHost: '" + addr + "' Invalid Hostname.");
  }
  const THostText text = ClassifyHostText(addr);
  switch (text.kind) {
    case THostTextKind::kIpv4: {
      sockaddr_in ipv4{};
      ipv4.sin_family = AF_INET;
      ipv4.sin_addr.s_addr = htonl(text.ipv4);
      std::memcpy(&address, &ipv4, sizeof ipv4);
      addressLength = sizeof ipv4;
      break;
    }
    case THostTextKind::kInvalidIpv4:
      ResolveFailure("WSocketResolveHost: '" + addr + "' Invalid IP address.");
    case THostTextKind::kName:
      LookUpHost();
      break;
  }
  addrResolved = true;
}

// A host name or an IPv6 literal (with its scope, as in fe80::1%eth0). A name's IPv4 addresses
// come first; its IPv6 addresses are used only when it has none.
void TWSocket::Impl::LookUpHost() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc =
      HoldsZeroByte(addr) ? EAI_NONAME : getaddrinfo(addr.c_str(), nullptr, &hints, &found);
  const addrinfo* chosen = nullptr;
  for (int family : {AF_INET, AF_INET6}) {
    for (const addrinfo* it = found; rc == 0 && it != nullptr && chosen == nullptr;
         it = it->ai_next) {
      if (it->ai_family == family && it->ai_addrlen <= sizeof address) {
        chosen = it;
      }
    }
  }
  if (chosen != nullptr) {
    std::memcpy(&address, chosen->ai_addr, chosen->ai_addrlen);
    addressLength = chosen->ai_addrlen;
  }
  if (found != nullptr) {
    freeaddrinfo(found);
  }
  if (chosen == nullptr) {
    const int error = rc != 0 ? wsa::FromResolver(rc) : wsa::kNoData;
    ResolveFailure("WSocketResolveHost: Cannot convert host address '" + addr + "', Error #" +
                       std::to_string(error),
                   error);
  }
}

void TWSocket::Impl::RestoreDefaults() {
  proto = "tcp";
  port.clear();
  addr.clear();
  protoResolved = portResolved = addrResolved = false;
}
