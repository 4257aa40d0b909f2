// TWSocket on POSIX non-blocking sockets. Readiness reaches it through two QSocketNotifiers on
// the GUI thread's event loop: the read notifier while a connection is established, the write
// notifier while a connect is under way or bytes wait in the send queue.

#include "WSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <limits>

#include "WSocketErrors.h"

namespace {

// Longest protocol and port texts the resolvers accept.
constexpr std::size_t kMaxServiceText = 31;
// Longest host text the resolver accepts.
constexpr std::size_t kMaxHostText = 256;
// The protocol number that asks for a datagram socket (UDP).
constexpr int kDatagramProtocol = 17;
// OnDataAvailable calls made for one readiness report. A flood must not keep the event loop
// from timers and input; the notifier reports again at once when bytes remain.
constexpr int kMaxCallsPerReport = 64;
// The send queue moves its unsent bytes to the front once this many sent bytes precede them.
constexpr std::size_t kQueueCompactThreshold = 64 * 1024;
// Bytes read and dropped at a time when nobody listens for data.
constexpr std::size_t kDiscardChunk = 16 * 1024;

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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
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

// Four decimal numbers of at most 255, separated by single dots, with blanks allowed around the
// whole. Such a text is an IPv4 address and is never looked up as a name. The parts are decimal
// even with leading zeros: "192.168.001.010" is 192.168.1.10, as the operator means it.
bool ParseDottedQuad(const std::string& Text, in_addr* Address) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') {
    ++i;
  }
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
  while (i < Text.size() && Text[i] == ' ') {
    ++i;
  }
  if (i != Text.size()) {
    return false;
  }
  Address->s_addr = htonl(host);
  return true;
}

bool HoldsZeroByte(const std::string& Text) {
  return Text.find('\0') != std::string::npos;
}

// Errors that report how a connection attempt ended rather than a faulty request. When connect()
// returns one at once, it is reported like any other completion, through OnSessionConnected.
bool IsAttemptOutcome(int WsaError) {
  return WsaError == wsa::kConnRefused || WsaError == wsa::kTimedOut ||
         WsaError == wsa::kNetUnreachable || WsaError == wsa::kHostUnreachable ||
         WsaError == wsa::kHostDown || WsaError == wsa::kConnReset;
}

// Send errors that mean the connection is gone: the socket closes itself instead of raising.
bool IsConnectionLoss(int WsaError) {
  return WsaError == wsa::kConnReset || WsaError == wsa::kConnAborted ||
         WsaError == wsa::kNotConnected || WsaError == wsa::kInvalid || WsaError == wsa::kNotSocket;
}

[[noreturn]] void Raise(const std::string& Message) {
  throw ESocketException(Message);
}

}  // namespace

struct TWSocket::Impl {
  explicit Impl(TWSocket* Self);

  // Tells, after a handler ran, whether the socket still exists and still serves the same
  // connection: a handler may close, reconnect or even destroy the socket.
  struct Watch {
    std::weak_ptr<char> life;
    const Impl* impl;
    std::uint64_t connection;
    bool Alive() const { return !life.expired(); }
    bool Same() const { return Alive() && impl->connection == connection; }
  };
  Watch Watching() const { return Watch{lifetime, this, connection}; }

  // Properties and their resolution.
  void SetProperty(std::string& Field, bool& Resolved, const std::string& Value, const char* Name);
  void CheckReadyToConnect() const;
  [[noreturn]] void ResolveFailure(const std::string& Text, int Error = 0);
  void ResolveProtocol();
  void ResolvePort();
  void ResolveAddress();
  void LookUpHost();
  void RestoreDefaults();

  // Connection set-up.
  void OpenSocket();
  void SetOption(int Name, const void* Value, socklen_t Size, const char* Operation);
  void SetOptions();
  void AttachNotifiers();
  void StartConnect();
  void CompleteConnect();

  // Readiness.
  template <typename Step>
  void Dispatch(Step&& step);
  void OnReadReady();
  void OnWriteReady();
  void ReadReport();
  enum class Probe { kData, kNothing, kClosed };
  Probe ProbeInput(int& Error) const;
  bool DeliverData();
  void DiscardInput();
  void ReportClosure(int Error);
  void EndOfStream(int Error);
  void UpdateNotifiers();

  // Receiving and sending.
  std::int32_t Receive(void* Buffer, std::int32_t BufferSize);
  std::int32_t ReceiveFailed(int Error);
  void NoteEndOfStream(int Error);
  void Enqueue(const void* Data, std::int32_t Len);
  bool HasQueuedBytes() const { return sendHead < sendQueue.size(); }
  void Consume(std::size_t Count);
  void DropQueue();
  void TryToSend();

  // Ending a connection.
  void Close();
  void EndConnection(int Error);
  void ReleaseHandle();
  int CloseHandle() noexcept;
  void AbortSilently() noexcept;
  [[noreturn]] void SocketError(int Error, const std::string& Operation);

  void Fire(const TSessionClosed& Event, int Error);

  TWSocket* self;
  TSocketState state = wsClosed;
  int fd = -1;
  std::int32_t lastError = 0;

  std::string proto = "tcp";
  std::string port;
  std::string addr;
  bool protoResolved = false;
  bool portResolved = false;
  bool addrResolved = false;
  int protocol = 0;
  std::uint16_t portNumber = 0;
  sockaddr_storage address{};
  socklen_t addressLength = 0;

  // Unsent bytes are sendQueue[sendHead..].
  std::string sendQueue;
  std::size_t sendHead = 0;

  bool paused = false;
  bool established = false;    // the current attempt succeeded
  bool readArmed = false;      // cleared by an OnDataAvailable call that did not read
  bool readInCall = false;     // Receive ran during the current OnDataAvailable call
  bool receiveFailed = false;  // ... and returned -1
  bool streamEnded = false;  // ... and found the end of the stream (0, or an error such as a reset)
  int streamError = 0;       // ... with this error (0 for a graceful close)
  bool readFilled = false;   // the last Receive filled its buffer: more bytes are likely waiting
  bool closedFired = false;  // OnSessionClosed fired for the current connection
  bool destroying = false;
  int pendingConnectError = 0;   // a failure connect() returned at once, reported as completion
  int pendingReceiveError = 0;   // a failure found while probing, handed to the next Receive
  std::uint64_t connection = 0;  // changes whenever a connection opens or ends

  std::shared_ptr<char> lifetime = std::make_shared<char>();
  // Declared last: destroyed first, before anything their handlers use.
  QSocketNotifier readNotifier{QSocketNotifier::Read};
  QSocketNotifier writeNotifier{QSocketNotifier::Write};
};

TWSocket::Impl::Impl(TWSocket* Self) : self(Self) {
  QObject::connect(&readNotifier, &QSocketNotifier::activated, &readNotifier,
                   [this] { OnReadReady(); });
  QObject::connect(&writeNotifier, &QSocketNotifier::activated, &writeNotifier,
                   [this] { OnWriteReady(); });
}

// ---- Properties and resolution ---------------------------------------------------------------

void TWSocket::Impl::SetProperty(std::string& Field, bool& Resolved, const std::string& Value,
                                 const char* Name) {
  if (Value == Field) {
    return;
  }
  if (state != wsClosed) {
    Raise(std::string("Cannot change ") + Name + " if not closed");
  }
  Field = Trim(Value);
  Resolved = false;
}

void TWSocket::Impl::CheckReadyToConnect() const {
  if (fd >= 0 && state != wsClosed) {
    Raise("Connect: Socket already in use");
  }
  if (port.empty()) {
    Raise("Connect: No Port Specified");
  }
  if (addr.empty()) {
    Raise("Connect: No IP Address Specified");
  }
  if (proto.empty()) {
    Raise("Connect: No Protocol Specified");
  }
}

void TWSocket::Impl::ResolveFailure(const std::string& Text, int Error) {
  if (Error != 0) {
    lastError = Error;
  }
  Raise("connect: " + Text);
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
  sockaddr_in ipv4{};
  if (ParseDottedQuad(addr, &ipv4.sin_addr)) {
    ipv4.sin_family = AF_INET;
    std::memcpy(&address, &ipv4, sizeof ipv4);
    addressLength = sizeof ipv4;
  } else {
    LookUpHost();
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

// ---- Connection set-up -------------------------------------------------------------------------

void TWSocket::Impl::OpenSocket() {
  const int type = protocol == kDatagramProtocol ? SOCK_DGRAM : SOCK_STREAM;
  const int handle = ::socket(address.ss_family, type | SOCK_CLOEXEC, protocol);
  if (handle < 0) {
    SocketError(wsa::FromErrno(errno), "Connect (socket)");
  }
  fd = handle;
  state = wsOpened;
  ++connection;
  established = false;
  readArmed = false;
  closedFired = false;
  pendingConnectError = 0;
  pendingReceiveError = 0;
}

void TWSocket::Impl::SetOption(int Name, const void* Value, socklen_t Size, const char* Operation) {
  if (::setsockopt(fd, SOL_SOCKET, Name, Value, Size) != 0) {
    SocketError(wsa::FromErrno(errno), Operation);
  }
}

void TWSocket::Impl::SetOptions() {
  // Linger on with 0 seconds: closing resets the connection and drops what was not sent.
  const linger lingerOption{1, 0};
  const int on = 1;
  SetOption(SO_LINGER, &lingerOption, sizeof lingerOption, "setsockopt(SO_LINGER)");
  SetOption(SO_KEEPALIVE, &on, sizeof on, "setsockopt(SO_KEEPALIVE)");
  SetOption(SO_REUSEADDR, &on, sizeof on, "setsockopt(SO_REUSEADDR)");
}

void TWSocket::Impl::AttachNotifiers() {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    SocketError(wsa::FromErrno(errno), "WSAAsyncSelect");
  }
  readNotifier.setSocket(fd);
  writeNotifier.setSocket(fd);
}

void TWSocket::Impl::StartConnect() {
  sockaddr_storage target = address;
  if (target.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(portNumber);
  } else {
    reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(portNumber);
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), addressLength) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    const int error = wsa::FromErrno(errno);
    if (!IsAttemptOutcome(error)) {
      SocketError(error, "Connect");
    }
    // A socket whose attempt has already ended polls writable, so the write notifier reports
    // this outcome from the event loop like any other.
    pendingConnectError = error;
  }
  state = wsConnecting;
  UpdateNotifiers();
}

// The write notifier fired while connecting: the attempt has ended, its outcome is SO_ERROR.
void TWSocket::Impl::CompleteConnect() {
  int error = pendingConnectError;
  pendingConnectError = 0;
  if (error == 0) {
    int soError = 0;
    socklen_t size = sizeof soError;
    error = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0 ? wsa::FromErrno(errno)
                                                                         : wsa::FromErrno(soError);
  }
  state = wsConnected;
  established = error == 0;
  readArmed = established;
  UpdateNotifiers();
  const Watch watch = Watching();
  Fire(self->OnSessionConnected, error);
  // A failed attempt is closed as Close does, so OnSessionClosed(0) follows at once.
  if (error != 0 && watch.Same()) {
    Close();
  }
}

// ---- Readiness ---------------------------------------------------------------------------------

// Every notification runs here: nothing raised by a handler may reach the event loop. A failure
// outside OnDataAvailable (those are discarded where they are caught) aborts the connection.
template <typename Step>
void TWSocket::Impl::Dispatch(Step&& step) {
  const Watch watch = Watching();
  try {
    step();
  } catch (...) {
    if (watch.Same()) {
      AbortSilently();
    }
  }
}

void TWSocket::Impl::OnReadReady() {
  Dispatch([this] { ReadReport(); });
}

void TWSocket::Impl::OnWriteReady() {
  Dispatch([this] {
    if (state == wsConnecting) {
      CompleteConnect();
    } else {
      TryToSend();
    }
  });
}

// One report of readable input: OnDataAvailable again and again while the system holds bytes,
// until a read fails or the handler stops reading; the end of the stream is reported once.
void TWSocket::Impl::ReadReport() {
  const Watch watch = Watching();
  for (int call = 0; call < kMaxCallsPerReport; ++call) {
    if (!watch.Same() || state != wsConnected || paused) {
      return;
    }
    int error = 0;
    // After a read that filled its buffer there is almost always more: the read itself finds
    // out, and looking first would cost a second system call for every read of a flood.
    switch (readFilled ? Probe::kData : ProbeInput(error)) {
      case Probe::kNothing:
        return;
      case Probe::kClosed:
        ReportClosure(error);
        return;
      case Probe::kData:
        if (!DeliverData()) {
          return;
        }
        break;
    }
  }
}

TWSocket::Impl::Probe TWSocket::Impl::ProbeInput(int& Error) const {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    return Probe::kData;
  }
  if (n == 0) {
    return Probe::kClosed;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return Probe::kNothing;
  }
  // Peeking consumed the pending error: the closure's Receive reports it from pendingReceiveError.
  Error = wsa::FromErrno(errno);
  return Probe::kClosed;
}

// One OnDataAvailable call for bytes the system holds. Returns whether the read loop goes on.
bool TWSocket::Impl::DeliverData() {
  if (!self->OnDataAvailable) {
    DiscardInput();
    return true;
  }
  const Watch watch = Watching();
  readInCall = false;
  receiveFailed = false;
  streamEnded = false;
  lastError = 0;
  bool raised = false;
  try {
    Fire(self->OnDataAvailable, 0);
  } catch (...) {
    raised = true;  // discarded: the rest of the call is skipped, the connection stays open
  }
  if (!watch.Same()) {
    return false;
  }
  if (streamEnded) {
    // This call's Receive already gave the end of the stream: it was the closure's last call.
    if (state == wsConnected) {
      EndOfStream(streamError);
    }
    return false;
  }
  if (!readInCall) {
    // Level-triggered readiness would report the same bytes forever: wait for a Receive.
    readArmed = false;
    UpdateNotifiers();
  }
  return !raised && readInCall && !receiveFailed;
}

// Nobody listens for data: read it and drop it, so the end of the stream can still be seen.
void TWSocket::Impl::DiscardInput() {
  readFilled = false;
  char scrap[kDiscardChunk];
  (void)::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
}

// The system reported the end of the connection: one more OnDataAvailable call, in which Receive
// gives 0 (graceful close) or -1 with the error; then OnSessionClosed(Error) while the state is
// still wsConnected; then the socket closes itself.
void TWSocket::Impl::ReportClosure(int Error) {
  const Watch watch = Watching();
  pendingReceiveError = Error;
  lastError = 0;
  try {
    Fire(self->OnDataAvailable, Error);
  } catch (...) {
    // discarded like any failure inside OnDataAvailable
  }
  if (!watch.Same() || state != wsConnected) {
    return;
  }
  pendingReceiveError = 0;
  EndOfStream(Error);
}

// After the last OnDataAvailable call of a connection the system has ended: OnSessionClosed(Error)
// while the state is still wsConnected, then the socket closes itself.
void TWSocket::Impl::EndOfStream(int Error) {
  const Watch watch = Watching();
  readFilled = false;
  readArmed = false;
  UpdateNotifiers();
  if (!closedFired) {
    closedFired = true;
    Fire(self->OnSessionClosed, Error);
  }
  if (watch.Same() && state != wsClosed) {
    Close();
  }
}

void TWSocket::Impl::UpdateNotifiers() {
  const bool active = fd >= 0 && !paused;
  const bool reading = active && state == wsConnected && established && readArmed;
  const bool writing =
      active && (state == wsConnecting || (state == wsConnected && HasQueuedBytes()));
  if (readNotifier.isEnabled() != reading) {
    readNotifier.setEnabled(reading);
  }
  if (writeNotifier.isEnabled() != writing) {
    writeNotifier.setEnabled(writing);
  }
}

// ---- Receiving and sending ---------------------------------------------------------------------

std::int32_t TWSocket::Impl::Receive(void* Buffer, std::int32_t BufferSize) {
  readInCall = true;
  if (!readArmed) {
    readArmed = true;
    UpdateNotifiers();
  }
  if (fd < 0) {
    return ReceiveFailed(wsa::kNotSocket);
  }
  if (BufferSize <= 0) {
    return ReceiveFailed(wsa::kInvalid);
  }
  if (pendingReceiveError != 0) {
    const int error = pendingReceiveError;
    pendingReceiveError = 0;
    return ReceiveFailed(error);
  }
  const ssize_t n = ::recv(fd, Buffer, static_cast<std::size_t>(BufferSize), MSG_DONTWAIT);
  readFilled = n == BufferSize;
  if (n == 0) {
    NoteEndOfStream(0);
    return 0;
  }
  if (n < 0) {
    const int error = errno == EINTR ? wsa::kWouldBlock : wsa::FromErrno(errno);
    if (error != wsa::kWouldBlock) {
      NoteEndOfStream(error);
    }
    return ReceiveFailed(error);
  }
  return static_cast<std::int32_t>(n);
}

void TWSocket::Impl::NoteEndOfStream(int Error) {
  streamEnded = true;
  streamError = Error;
}

std::int32_t TWSocket::Impl::ReceiveFailed(int Error) {
  receiveFailed = true;
  lastError = Error;
  return -1;
}

void TWSocket::Impl::Enqueue(const void* Data, std::int32_t Len) {
  if (!HasQueuedBytes()) {
    sendQueue.clear();
    sendHead = 0;
  }
  sendQueue.append(static_cast<const char*>(Data), static_cast<std::size_t>(Len));
}

void TWSocket::Impl::Consume(std::size_t Count) {
  sendHead += Count;
  if (sendHead >= kQueueCompactThreshold && sendHead * 2 >= sendQueue.size()) {
    sendQueue.erase(0, sendHead);
    sendHead = 0;
  }
}

void TWSocket::Impl::DropQueue() {
  sendQueue.clear();
  sendQueue.shrink_to_fit();
  sendHead = 0;
}

// Hands queued bytes to the system until the queue is empty or the system has no room; the
// write notifier brings the rest when room is reported.
void TWSocket::Impl::TryToSend() {
  while (fd >= 0 && HasQueuedBytes()) {
    const ssize_t n = ::send(fd, sendQueue.data() + sendHead, sendQueue.size() - sendHead,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      Consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    const int error = n == 0 ? wsa::kWouldBlock : wsa::FromErrno(errno);
    if (error == wsa::kWouldBlock) {
      break;
    }
    if (IsConnectionLoss(error)) {
      EndConnection(error);
      return;
    }
    SocketError(error, "TryToSend failed");
  }
  UpdateNotifiers();
}

// ---- Ending a connection -----------------------------------------------------------------------

void TWSocket::Impl::Close() {
  if (fd < 0) {
    state = wsClosed;
    return;
  }
  EndConnection(0);
}

// Closes the handle, fires OnSessionClosed(Error) unless it fired already for this connection
// (or the socket is being destroyed), then restores the default Proto, Port and Addr unless the
// handler has started another connection.
void TWSocket::Impl::EndConnection(int Error) {
  const bool fire = !closedFired && !destroying;
  closedFired = true;
  ReleaseHandle();
  const Watch watch = Watching();
  if (fire) {
    Fire(self->OnSessionClosed, Error);
  }
  if (watch.Same()) {
    RestoreDefaults();
  }
}

// Shuts down the sending direction, then closes with the 0-second linger set at Connect, which
// resets the connection and drops whatever the system has not sent.
void TWSocket::Impl::ReleaseHandle() {
  (void)::shutdown(fd, SHUT_WR);
  const int closeErrno = CloseHandle();
  if (closeErrno != 0 && closeErrno != EINTR) {
    SocketError(wsa::FromErrno(closeErrno), "Disconnect (closesocket)");
  }
}

// Closes the handle and forgets the connection it served, whatever close() says: the descriptor
// is gone either way. Returns close()'s errno, or 0.
int TWSocket::Impl::CloseHandle() noexcept {
  readNotifier.setSocket(-1);
  writeNotifier.setSocket(-1);
  const int closeErrno = ::close(fd) != 0 ? errno : 0;
  fd = -1;
  state = wsClosed;
  ++connection;
  established = false;
  readArmed = false;
  pendingConnectError = 0;
  pendingReceiveError = 0;
  DropQueue();
  return closeErrno;
}

// After a failure inside a notification: close without any report beyond OnSessionClosed(0),
// which fires only if it has not fired for this connection.
void TWSocket::Impl::AbortSilently() noexcept {
  try {
    if (fd >= 0) {
      EndConnection(0);
    } else {
      state = wsClosed;
    }
  } catch (...) {
    // Nothing more can be done for a connection that is already gone.
  }
}

// Raises the socket error message. A reset or a lost connection also closes the handle first.
void TWSocket::Impl::SocketError(int Error, const std::string& Operation) {
  lastError = Error;
  if (Error == wsa::kConnReset || Error == wsa::kNotConnected) {
    if (fd >= 0) {
      (void)CloseHandle();
    }
    state = wsClosed;
  }
  Raise(WSocketErrorMessage(Error, Operation));
}

void TWSocket::Impl::Fire(const TSessionClosed& Event, int Error) {
  RaiseEvent(Event, self, static_cast<std::uint16_t>(Error));
}

// ---- TWSocket ----------------------------------------------------------------------------------

TWSocket::TWSocket(TComponent* AOwner) : TComponent(AOwner), d_(std::make_unique<Impl>(this)) {}

TWSocket::~TWSocket() {
  d_->destroying = true;
  try {
    if (d_->fd >= 0) {
      d_->ReleaseHandle();
    }
  } catch (...) {
    // A destructor reports nothing; the handle is released either way.
  }
}

TSocketState TWSocket::State() const {
  return d_->state;
}

const std::string& TWSocket::Proto() const {
  return d_->proto;
}
void TWSocket::SetProto(const std::string& Value) {
  d_->SetProperty(d_->proto, d_->protoResolved, Value, "Proto");
}
const std::string& TWSocket::Port() const {
  return d_->port;
}
void TWSocket::SetPort(const std::string& Value) {
  d_->SetProperty(d_->port, d_->portResolved, Value, "Port");
}
const std::string& TWSocket::Addr() const {
  return d_->addr;
}
void TWSocket::SetAddr(const std::string& Value) {
  d_->SetProperty(d_->addr, d_->addrResolved, Value, "Addr");
}

void TWSocket::Connect() {
  d_->CheckReadyToConnect();
  if (!d_->protoResolved) {
    d_->ResolveProtocol();
  }
  if (!d_->portResolved) {
    d_->ResolvePort();
  }
  if (!d_->addrResolved) {
    d_->ResolveAddress();
  }
  d_->DropQueue();
  d_->OpenSocket();
  d_->SetOptions();
  d_->AttachNotifiers();
  d_->StartConnect();
}

void TWSocket::Close() {
  d_->Close();
}

std::int32_t TWSocket::Send(const void* Data, std::int32_t Len) {
  if (d_->state != wsConnected) {
    d_->SocketError(wsa::kNotConnected, "Send");
  }
  if (Len <= 0) {
    return 0;
  }
  d_->Enqueue(Data, Len);
  d_->TryToSend();
  return Len;
}

std::int32_t TWSocket::Receive(void* Buffer, std::int32_t BufferSize) {
  return d_->Receive(Buffer, BufferSize);
}

std::int32_t TWSocket::LastError() const {
  return d_->lastError;
}

void TWSocket::Pause() {
  d_->paused = true;
  d_->UpdateNotifiers();
}

void TWSocket::Resume() {
  d_->paused = false;
  d_->readArmed = true;
  d_->UpdateNotifiers();
}
