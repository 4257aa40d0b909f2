// The socket's sending side: Send queues the bytes behind any not yet sent and hands the system
// as much of the queue as it takes; the write notifier brings the rest when room is reported. A
// connection the system reports lost while sending ends there, through the socket's one close
// path, and so does one whose host leaves more than 1 MiB unsent: that host has stopped reading.

#include "WSocketSendQueue.h"

#include <sys/socket.h>

#include <cerrno>

#include "WSocketErrors.h"
#include "WSocketImpl.h"

namespace {

// The most bytes a connection holds that the system has not taken yet.
constexpr std::size_t kMaxUnsent = 1024 * 1024;
// The queue drops the sent bytes before its unsent ones once this many have piled up.
constexpr std::size_t kQueueCompactThreshold = 64 * 1024;

// Send errors that mean the connection is gone: the socket closes itself instead of raising.
bool IsConnectionLoss(int WsaError) {
  return WsaError == wsa::kConnReset || WsaError == wsa::kConnAborted ||
         WsaError == wsa::kNotConnected || WsaError == wsa::kInvalid || WsaError == wsa::kNotSocket;
}

}  // namespace

void TSendQueue::Append(const void* Data, std::size_t Len) {
  if (Empty()) {
    bytes_.clear();
    head_ = 0;
  }
  bytes_.append(static_cast<const char*>(Data), Len);
}

void TSendQueue::Consume(std::size_t Count) {
  head_ += Count;
  if (head_ >= kQueueCompactThreshold && head_ * 2 >= bytes_.size()) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
}

std::int32_t TWSocket::Impl::Send(const void* Data, std::int32_t Len) {
  if (conn.state != wsConnected) {
    SocketError(wsa::kNotConnected, "Send");
  }
  if (Len <= 0) {
    return 0;
  }
  conn.sendQueue.Append(Data, static_cast<std::size_t>(Len));
  TryToSend();
  if (conn.sendQueue.Unsent().size() > kMaxUnsent) {
    // A host that stops reading must not make the process grow without bound: its session ends
    // as when a send meets a reset.
    unsentWhenStopped = conn.sendQueue.Unsent().size();
    EndConnection(wsa::kConnReset, TAnnounce::kAfterClosing);
  }
  return Len;
}

// Hands queued bytes to the system until the queue is empty or the system has no room.
void TWSocket::Impl::TryToSend() {
  while (conn.fd >= 0 && !conn.sendQueue.Empty()) {
    const std::string_view unsent = conn.sendQueue.Unsent();
    const ssize_t n = ::send(conn.fd, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      conn.sendQueue.Consume(static_cast<std::size_t>(n));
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
      EndConnection(error, TAnnounce::kAfterClosing);
      return;
    }
    SocketError(error, "TryToSend failed");
  }
  UpdateNotifiers();
}
