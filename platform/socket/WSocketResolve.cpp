// The socket's properties and their resolution. Proto, Port and Addr are texts the operator sets
// while no connection is open; Connect turns each into what a connection needs (a protocol number,
// a port number, the host's addresses) the first time it is used after a change. The host address
// rules (HostAddress.h) read dotted IPv4 addresses and refuse mistyped ones before any lookup, and
// the port rules (PortText.h) do the same for port numbers; host names, IPv6 literals and service
// names go to the system's resolvers, which block until the lookup ends. Every failure raises the
// operator's "connect: WSocketResolve..." text.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "ControlBytes.h"
#include "HostAddress.h"
#include "PortText.h"
#include "WSocketErrors.h"
#include "WSocketImpl.h"

namespace {

// Longest protocol and port texts the resolvers accept.
constexpr std::size_t kMaxServiceText = 31;
// Longest host text the resolver accepts.
constexpr std::size_t kMaxHostText = 256;

// Only spaces: a control byte is no blank, and the rules refuse the text that holds one.
std::string Trim(const std::string& Text) {
  auto blank = [](char c) { return c == ' '; };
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

// The operator's text of a failed lookup.
std::string LookupFailureText(const std::string& Addr, int Error) {
  return "WSocketResolveHost: Cannot convert host address '" + Addr + "', Error #" +
         std::to_string(Error);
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
  if (conn.state != wsClosed || lookingUp) {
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
  const TPortText text = ClassifyPortText(port);
  const servent* entry =
      text.kind == TPortTextKind::kServiceName ? getservbyname(port.c_str(), "tcp") : nullptr;
  if (text.kind == TPortTextKind::kInvalid ||
      (text.kind == TPortTextKind::kServiceName && entry == nullptr)) {
    ResolveFailure("WSocketResolvePort: Cannot convert port '" + port + "', Error #" +
                       std::to_string(wsa::kNoData),
                   wsa::kNoData);
  }
  portNumber = entry != nullptr ? ntohs(static_cast<std::uint16_t>(entry->s_port)) : text.number;
  portResolved = true;
}

void TWSocket::Impl::ResolveAddress() {
  const THostText text = ClassifyHostText(addr);
  if (addr.empty() || addr.size() > kMaxHostText || text.kind == THostTextKind::kInvalidName) {
    ResolveFailure("WSocketResolveHost: '" + addr + "' Invalid Hostname.");
  }
  switch (text.kind) {
    case THostTextKind::kIpv4: {
      TAddress ipv4;
      auto* in = reinterpret_cast<sockaddr_in*>(&ipv4.storage);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(text.ipv4);
      ipv4.length = sizeof(sockaddr_in);
      addresses = {ipv4};
      break;
    }
    case THostTextKind::kInvalidIpv4:
      ResolveFailure("WSocketResolveHost: '" + addr + "' Invalid IP address.");
    case THostTextKind::kName:
      LookUpHost();
      break;
    case THostTextKind::kInvalidName:
      break;  // refused above, with the other texts that name no host
  }
  addrResolved = true;
}

// A host name or an IPv6 literal (with its scope, as in fe80::1%eth0). Every address is kept, IPv6
// and IPv4 alike, in the resolver's order: that order is the system's preference, and Connect
// tries them in turn.
void TWSocket::Impl::LookUpHost() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(addr.c_str(), nullptr, &hints, &found);
  const bool any = rc == 0 && AddressesFound(found);
  if (found != nullptr) {
    freeaddrinfo(found);
  }
  if (!any) {
    const int error = rc != 0 ? wsa::FromResolver(rc) : wsa::kNoData;
    ResolveFailure(LookupFailureText(addr, error), error);
  }
}

// Keeps the IPv4 and IPv6 addresses of a lookup's result, in its order; false when it has none.
bool TWSocket::Impl::AddressesFound(const addrinfo* Found) {
  std::vector<TAddress> usable;
  for (const addrinfo* it = Found; it != nullptr; it = it->ai_next) {
    if ((it->ai_family == AF_INET || it->ai_family == AF_INET6) &&
        it->ai_addrlen <= sizeof(sockaddr_storage)) {
      TAddress entry;
      std::memcpy(&entry.storage, it->ai_addr, it->ai_addrlen);
      entry.length = it->ai_addrlen;
      usable.push_back(entry);
    }
  }
  if (usable.empty()) {
    return false;
  }
  addresses = std::move(usable);
  return true;
}

// With background lookups, a host name is looked up by the resolver's own threads and Connect
// returns at once; the protocol, the port and every other host text resolve as they always do.
// False when there is nothing to look up, and Connect goes on as usual.
bool TWSocket::Impl::StartBackgroundLookup() {
  if (!backgroundLookup || addrResolved) {
    return false;
  }
  if (!protoResolved) {
    ResolveProtocol();
  }
  if (!portResolved) {
    ResolvePort();
  }
  const THostText text = ClassifyHostText(addr);
  if (addr.size() > kMaxHostText || text.kind != THostTextKind::kName) {
    return false;  // a literal or a refused text: no lookup
  }
  if (!lookup) {
    lookup = std::make_unique<THostLookup>();
    lookup->OnDone = [this](int Code, const addrinfo* Found) { BackgroundLookupDone(Code, Found); };
  }
  int code = 0;
  if (!lookup->Start(addr, code)) {
    const int error = wsa::FromResolver(code);
    ResolveFailure(LookupFailureText(addr, error), error);
  }
  lookupFailure.clear();
  lookingUp = true;
  return true;
}

// The lookup has ended: the connect starts over the addresses found, as Connect would have
// started it; OnLookupDone tells the owner, with the error Connect would have raised.
void TWSocket::Impl::BackgroundLookupDone(int Code, const addrinfo* Found) {
  lookingUp = false;
  if (Code != 0 || !AddressesFound(Found)) {
    const int error = Code != 0 ? wsa::FromResolver(Code) : wsa::kNoData;
    LookupFailed("connect: " + LookupFailureText(addr, error), error);
    return;
  }
  addrResolved = true;
  try {
    Open();
  } catch (const ESocketException& Error) {
    LookupFailed(Error.Message(), lastError);
    return;
  }
  if (self->OnLookupDone) {
    self->OnLookupDone(self, 0);
  }
}

void TWSocket::Impl::LookupFailed(const std::string& Text, int Error) {
  lastError = Error;
  lookupFailure = Text;
  if (self->OnLookupDone) {
    self->OnLookupDone(self, static_cast<std::uint16_t>(Error != 0 ? Error : wsa::kNoData));
  }
}

void TWSocket::Impl::RestoreDefaults() {
  proto = "tcp";
  port.clear();
  addr.clear();
  protoResolved = portResolved = addrResolved = false;
}
