// The life of one connection: its set-up (socket, options, non-blocking connect), the readiness
// notifications that drive it on the GUI thread's event loop, the reads its OnDataAvailable
// handler makes, and the one path that ends it. Readiness reaches the socket through its watch
// (SocketWatch.h): reading while a connection is established, writing while a connect is under way
// or bytes wait in the send queue; a watch the system refuses is reported too, and fails the
// connection. Every notification runs inside Dispatch, so nothing a handler raises reaches the
// event loop.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "WSocketErrors.h"
#include "WSocketImpl.h"

namespace {

// The protocol number that asks for a datagram socket (UDP).
constexpr int kDatagramProtocol = 17;
// OnDataAvailable calls made for one readiness report. A flood must not keep the event loop
// from timers and input; the notifier reports again at once when bytes remain.
constexpr int kMaxCallsPerReport = 64;
// Bytes read and dropped at a time when nobody listens for data.
constexpr std::size_t kDiscardChunk = 16 * 1024;

// Errors that report how a connection attempt ended rather than a faulty request. When connect()
// returns one at once, it is reported like any other completion, through OnSessionConnected.
bool IsAttemptOutcome(int WsaError) {
  return WsaError == wsa::kConnRefused || WsaError == wsa::kTimedOut ||
         WsaError == wsa::kNetUnreachable || WsaError == wsa::kHostUnreachable ||
         WsaError == wsa::kHostDown || WsaError == wsa::kConnReset;
}

}  // namespace

// ---- Connection set-up -------------------------------------------------------------------------

// The host's addresses are tried in turn from the first: the connection is the first attempt
// whose connect could be started. When none could, the last one's error is raised.
void TWSocket::Impl::Open() {
  for (attempt = 0;; ++attempt) {
    try {
      OpenAttempt();
      return;
    } catch (const ESocketException&) {
      if (attempt + 1 >= addresses.size()) {
        throw;
      }
    }
  }
}

// An attempt whose set-up fails never existed for the owner: its handle is closed and the socket
// is back in wsClosed before the error is raised, and no OnSessionClosed is announced for it.
void TWSocket::Impl::OpenAttempt() {
  OpenSocket();
  try {
    SetOptions();
    AttachNotifiers();
    StartConnect();
  } catch (...) {
    EndConnection(0, TAnnounce::kNever);
    throw;
  }
}

const TWSocket::Impl::TAddress* TWSocket::Impl::CurrentAddress() const {
  return attempt < addresses.size() ? &addresses[attempt] : nullptr;
}

void TWSocket::Impl::OpenSocket() {
  const int type = protocol == kDatagramProtocol ? SOCK_DGRAM : SOCK_STREAM;
  const int handle = ::socket(CurrentAddress()->storage.ss_family, type | SOCK_CLOEXEC, protocol);
  if (handle < 0) {
    SocketError(wsa::FromErrno(errno), "Connect (socket)");
  }
  // No connection is open here, so conn holds a fresh state.
  conn.fd = handle;
  conn.state = wsOpened;
  unsentWhenStopped = 0;
  generation.Advance();
}

void TWSocket::Impl::SetOption(int Name, const void* Value, socklen_t Size, const char* Operation) {
  if (::setsockopt(conn.fd, SOL_SOCKET, Name, Value, Size) != 0) {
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
  const int flags = ::fcntl(conn.fd, F_GETFL);
  if (flags < 0 || ::fcntl(conn.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    SocketError(wsa::FromErrno(errno), "WSAAsyncSelect");
  }
  readiness.SetSocket(conn.fd);
}

void TWSocket::Impl::StartConnect() {
  const TAddress& address = *CurrentAddress();
  sockaddr_storage target = address.storage;
  if (target.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(portNumber);
  } else {
    reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(portNumber);
  }
  if (::connect(conn.fd, reinterpret_cast<const sockaddr*>(&target), address.length) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    const int error = wsa::FromErrno(errno);
    if (!IsAttemptOutcome(error)) {
      SocketError(error, "Connect");
    }
    // A socket whose attempt has already ended polls writable, so the write notifier reports
    // this outcome from the event loop like any other.
    conn.pendingConnectError = error;
  }
  conn.state = wsConnecting;
  UpdateNotifiers();
}

// The write notifier fired while connecting: the attempt has ended, its outcome is SO_ERROR. A
// failed attempt hands over to the host's next address while there is one.
void TWSocket::Impl::CompleteConnect() {
  int error = conn.pendingConnectError;
  conn.pendingConnectError = 0;
  if (error == 0) {
    int soError = 0;
    socklen_t size = sizeof soError;
    error = ::getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0
                ? wsa::FromErrno(errno)
                : wsa::FromErrno(soError);
  }
  if (error != 0 && attempt + 1 < addresses.size()) {
    TryNextAddress(error);
  } else {
    ReportOutcome(error);
  }
}

// The attempt failed with Error: its socket goes, unannounced, and the next address whose connect
// can be started gets a socket of its own; the owner hears of it through OnTryingNextAddress.
// When none is left, the failure of the last one is the connection's outcome.
void TWSocket::Impl::TryNextAddress(int Error) {
  const int failed = Error;
  EndConnection(0, TAnnounce::kNever);
  while (attempt + 1 < addresses.size()) {
    ++attempt;
    try {
      OpenAttempt();
    } catch (const ESocketException&) {
      Error = lastError;
      continue;
    }
    try {
      Fire(self->OnTryingNextAddress, failed);
    } catch (...) {
      // Only a report: the attempt goes on whatever its handler raised.
    }
    return;
  }
  // No attempt is under way and no socket is left: the connection, without a handle, reports the
  // last failure as any failed attempt does.
  conn.state = wsConnecting;
  ReportOutcome(Error);
}

// OnSessionConnected with the attempt's outcome. A failed attempt is closed as Close does, so
// OnSessionClosed(0) follows at once.
void TWSocket::Impl::ReportOutcome(int Error) {
  conn.state = wsConnected;
  conn.established = Error == 0;
  conn.readArmed = conn.established;
  UpdateNotifiers();
  const TGeneration::TWatch watch = Watch();
  Fire(self->OnSessionConnected, Error);
  if (Error != 0 && watch.Unchanged()) {
    Close();
  }
}

// ---- Notifications -----------------------------------------------------------------------------

// Every notification runs here: nothing raised by a handler may reach the event loop. A failure
// outside OnDataAvailable (those are discarded where they are caught) aborts the connection.
template <typename Step>
void TWSocket::Impl::Dispatch(Step&& step) {
  const TGeneration::TWatch watch = Watch();
  try {
    step();
  } catch (...) {
    if (watch.Unchanged()) {
      AbortSilently();
    }
  }
}

void TWSocket::Impl::OnReadReady() {
  Dispatch([this] { ReadReport(); });
}

void TWSocket::Impl::OnWriteReady() {
  Dispatch([this] {
    if (conn.state == wsConnecting) {
      CompleteConnect();
    } else {
      TryToSend();
    }
  });
}

// The system would not watch the connection's descriptor, so nothing it does would ever be
// reported. It fails as the system's own failures do: an attempt under way as a refused one
// (OnSessionConnected with the error, or the next address), an open connection as a lost one
// (OnSessionClosed with the error).
void TWSocket::Impl::OnWatchFailed(int Errno) {
  Dispatch([this, Errno] {
    const int error = wsa::FromErrno(Errno);
    if (conn.state == wsConnecting) {
      conn.pendingConnectError = error;
      CompleteConnect();
    } else if (conn.state == wsConnected) {
      EndConnection(error, TAnnounce::kAfterClosing);
    }
  });
}

// One report of readable input: OnDataAvailable again and again while the reads fill their
// buffers, until a read falls short, fails or the handler stops reading; the end of the stream is
// reported once.
void TWSocket::Impl::ReadReport() {
  const TGeneration::TWatch watch = Watch();
  for (int round = 0; round < kMaxCallsPerReport; ++round) {
    if (!watch.Unchanged() || conn.state != wsConnected || paused) {
      return;
    }
    int error = 0;
    // After a read that filled its buffer there is almost always more: the read itself finds
    // out, and looking first would cost a second system call for every read of a flood.
    switch (conn.readFilled ? Probe::kData : ProbeInput(error)) {
      case Probe::kNothing:
        return;
      case Probe::kClosed:
        ReportClosure(error);
        return;
      case Probe::kData:
        if (!DeliverData()) {
          return;
        }
        // A read short of its buffer took all the system held: what comes after it is reported
        // again (the watch is level-triggered), so looking now would only cost a call per read.
        if (!conn.readFilled) {
          return;
        }
        break;
    }
  }
}

TWSocket::Impl::Probe TWSocket::Impl::ProbeInput(int& Error) const {
  char byte = 0;
  const ssize_t n = ::recv(conn.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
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
  const TGeneration::TWatch watch = Watch();
  call = TDataCall{};
  lastError = 0;
  bool raised = false;
  try {
    Fire(self->OnDataAvailable, 0);
  } catch (...) {
    raised = true;  // discarded: the rest of the call is skipped, the connection stays open
  }
  if (!watch.Unchanged()) {
    return false;
  }
  if (call.streamEnded) {
    // This call's Receive already gave the end of the stream: it was the closure's last call.
    if (conn.state == wsConnected) {
      EndConnection(call.streamError, TAnnounce::kBeforeClosing);
    }
    return false;
  }
  if (!call.read) {
    // Level-triggered readiness would report the same bytes forever: wait for a Receive.
    conn.readArmed = false;
    UpdateNotifiers();
  }
  return !raised && call.read && !call.failed;
}

// Nobody listens for data: read it and drop it, so the end of the stream can still be seen.
void TWSocket::Impl::DiscardInput() {
  conn.readFilled = false;
  char scrap[kDiscardChunk];
  (void)::recv(conn.fd, scrap, sizeof scrap, MSG_DONTWAIT);
}

// The system reported the end of the connection: one more OnDataAvailable call, in which Receive
// gives 0 (graceful close) or -1 with the error; then the connection ends with
// OnSessionClosed(Error) announced while the state is still wsConnected.
void TWSocket::Impl::ReportClosure(int Error) {
  const TGeneration::TWatch watch = Watch();
  conn.pendingReceiveError = Error;
  lastError = 0;
  try {
    Fire(self->OnDataAvailable, Error);
  } catch (...) {
    // discarded like any failure inside OnDataAvailable
  }
  if (!watch.Unchanged() || conn.state != wsConnected) {
    return;
  }
  conn.pendingReceiveError = 0;
  EndConnection(Error, TAnnounce::kBeforeClosing);
}

void TWSocket::Impl::UpdateNotifiers() {
  const bool active = conn.fd >= 0 && !paused;
  const bool connected = conn.state == wsConnected;
  const bool reading = active && connected && conn.established && conn.readArmed;
  const bool writing =
      active && (conn.state == wsConnecting || (connected && !conn.sendQueue.Empty()));
  readiness.Watch(reading, writing);
}

// ---- Receiving ---------------------------------------------------------------------------------

std::int32_t TWSocket::Impl::Receive(void* Buffer, std::int32_t BufferSize) {
  call.read = true;
  if (!conn.readArmed) {
    conn.readArmed = true;
    UpdateNotifiers();
  }
  if (conn.fd < 0) {
    return ReceiveFailed(wsa::kNotSocket);
  }
  if (BufferSize <= 0) {
    return ReceiveFailed(wsa::kInvalid);
  }
  if (conn.pendingReceiveError != 0) {
    const int error = conn.pendingReceiveError;
    conn.pendingReceiveError = 0;
    return ReceiveFailed(error);
  }
  const ssize_t n = ::recv(conn.fd, Buffer, static_cast<std::size_t>(BufferSize), MSG_DONTWAIT);
  conn.readFilled = n == BufferSize;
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
  call.streamEnded = true;
  call.streamError = Error;
}

std::int32_t TWSocket::Impl::ReceiveFailed(int Error) {
  call.failed = true;
  lastError = Error;
  return -1;
}

// ---- Ending a connection -----------------------------------------------------------------------

void TWSocket::Impl::Close() {
  if (lookingUp) {
    // A lookup still running is dropped: no connection was opened, so none is announced closed.
    lookup.reset();
    lookingUp = false;
    return;
  }
  EndConnection(0, TAnnounce::kAfterClosing);
}

// The one way a connection ends: Close, a failed attempt, a lost connection met by Send, the end
// of the stream, a failure inside a notification, an error raised to the caller and the socket's
// destruction all come here, and nothing else closes the handle.
//
// The connection's state is replaced whole and the generation advances, so code still running
// for the old connection stops. OnSessionClosed(Error) is announced at most once per connection,
// when Announce says, and never while the socket is being destroyed; a handler announced to may
// close, reconnect or destroy the socket, and then nothing more is done here. An announced end
// finally restores the default Proto, Port and Addr.
void TWSocket::Impl::EndConnection(int Error, TAnnounce Announce) {
  if (conn.state == wsClosed) {
    return;
  }
  const bool announce = Announce != TAnnounce::kNever && !conn.closedFired;
  conn.closedFired = true;
  if (Announce == TAnnounce::kBeforeClosing) {
    conn.readFilled = false;
    conn.readArmed = false;
    UpdateNotifiers();
    const TGeneration::TWatch watch = Watch();
    if (announce) {
      Fire(self->OnSessionClosed, Error);
    }
    if (!watch.Unchanged()) {
      return;
    }
  }
  const int closeErrno = ReleaseHandle();
  if (Announce == TAnnounce::kNever) {
    return;
  }
  if (closeErrno != 0 && closeErrno != EINTR) {
    SocketError(wsa::FromErrno(closeErrno), "Disconnect (closesocket)");
  }
  const TGeneration::TWatch watch = Watch();
  if (announce && Announce == TAnnounce::kAfterClosing) {
    Fire(self->OnSessionClosed, Error);
  }
  if (watch.Unchanged()) {
    RestoreDefaults();
  }
}

// Shuts down the sending direction, then closes with the 0-second linger set at Connect, which
// resets the connection and drops whatever the system has not sent; a graceful end instead hands
// the descriptor on to wait for the host's end (WSocketClosing.cpp). The descriptor is the
// connection's no longer either way, whatever close() says; the connection's state goes with it.
// Returns close()'s errno, or 0.
int TWSocket::Impl::ReleaseHandle() noexcept {
  readiness.SetSocket(-1);
  int closeErrno = 0;
  if (conn.fd >= 0 && conn.graceful) {
    LeaveGracefully(conn.fd);
  } else if (conn.fd >= 0) {
    (void)::shutdown(conn.fd, SHUT_WR);
    closeErrno = ::close(conn.fd) != 0 ? errno : 0;
  }
  // Moved out rather than cleared, so that the send queue's memory goes with it.
  const TConnection ended = std::move(conn);
  conn = TConnection{};
  generation.Advance();
  return closeErrno;
}

// After a failure inside a notification: close without any report beyond OnSessionClosed(0),
// which fires only if it has not fired for this connection.
void TWSocket::Impl::AbortSilently() noexcept {
  try {
    EndConnection(0, TAnnounce::kAfterClosing);
  } catch (...) {
    // Nothing more can be done for a connection that is already gone.
  }
}

// Raises the socket error message. A reset or a lost connection also ends the connection first,
// with nothing announced.
void TWSocket::Impl::SocketError(int Error, const std::string& Operation) {
  lastError = Error;
  if (Error == wsa::kConnReset || Error == wsa::kNotConnected) {
    EndConnection(Error, TAnnounce::kNever);
  }
  RaiseSocketException(WSocketErrorMessage(Error, Operation));
}

void TWSocket::Impl::Fire(const TSessionClosed& Event, int Error) {
  RaiseEvent(Event, self, static_cast<std::uint16_t>(Error));
}
