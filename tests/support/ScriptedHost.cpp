#include "ScriptedHost.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "KernelStamp.h"
#include "ListenSocket.h"

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Largest slice handed to send() at once.
constexpr std::size_t kWriteSlice = 1024 * 1024;

// When the bytes of one read reached the socket, on the steady clock: the kernel's receive stamp
// (of the last segment read), which on loopback is taken while the sender's send() runs. The
// host's thread may read late on a busy machine; the stamp does not move with it. Without a stamp,
// the time of the read.
ScriptedHost::Clock::time_point ArrivalTime(msghdr& Message) {
  const ScriptedHost::Clock::time_point now = ScriptedHost::Clock::now();
  return now - std::chrono::duration_cast<ScriptedHost::Clock::duration>(
                   KernelStampAge(Message).value_or(std::chrono::nanoseconds(0)));
}

}  // namespace

ScriptedHost::ScriptedHost(const std::string& Address, std::uint16_t Port) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Listen(Address, Port);
  if (Listening()) {
    thread_ = std::thread([this] { Run(); });
  }
}

ScriptedHost::~ScriptedHost() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) {
    thread_.join();
  }
  if (connFd_ >= 0) {
    ::close(connFd_);
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
}

void ScriptedHost::Listen(const std::string& Address, std::uint16_t Port) {
  TListenSocket listener({.Address = Address, .Port = Port, .Backlog = 8, .ReuseAddress = true});
  if (!listener.Ok()) {
    error_ = listener.Error();
    return;
  }
  port_ = listener.Port();
  listenFd_ = listener.Release();
}

// ---- Script ----

void ScriptedHost::SetOnConnect(std::string Bytes) {
  std::lock_guard lock(mutex_);
  onConnect_ = std::move(Bytes);
}

void ScriptedHost::Send(std::string Bytes) {
  Post({ActionKind::kSend, std::move(Bytes)});
}
void ScriptedHost::CloseGracefully() {
  Post({ActionKind::kCloseGracefully, {}});
}
void ScriptedHost::Reset() {
  Post({ActionKind::kReset, {}});
}

void ScriptedHost::StopReading() {
  std::lock_guard lock(mutex_);
  reading_ = false;
  // Set on the listener, so that the window the connection offers is small from the start.
  const int smallest = 4096;
  (void)::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
}

void ScriptedHost::SetDiscardReceived(bool Discard) {
  std::lock_guard lock(mutex_);
  discard_ = Discard;
}

void ScriptedHost::Post(Action A) {
  {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(A));
  }
  Wake();
}

void ScriptedHost::Wake() const {
  const std::uint64_t one = 1;
  // An eventfd write fails only when the counter is full, and then the loop is woken already.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

// ---- Observations ----

std::string ScriptedHost::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<ScriptedHost::Chunk> ScriptedHost::Chunks() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

std::uint64_t ScriptedHost::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  return receivedBytes_;
}

std::uint64_t ScriptedHost::SentBytes() const {
  std::lock_guard lock(mutex_);
  return sentBytes_;
}

std::uint64_t ScriptedHost::UnsentBytes() const {
  std::lock_guard lock(mutex_);
  std::uint64_t queued = output_.size() - outputHead_;
  for (const Action& action : actions_) {
    queued += action.bytes.size();
  }
  return queued;
}

int ScriptedHost::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connectionCount_;
}

ScriptedHost::Clock::time_point ScriptedHost::AcceptedAt() const {
  std::lock_guard lock(mutex_);
  return acceptedAt_;
}

bool ScriptedHost::Connected() const {
  std::lock_guard lock(mutex_);
  return connFd_ >= 0;
}

bool ScriptedHost::PeerClosed() const {
  std::lock_guard lock(mutex_);
  return peerClosed_;
}

bool ScriptedHost::PeerReset() const {
  std::lock_guard lock(mutex_);
  if (connFd_ < 0) {
    return peerClosed_ && !peerEof_;
  }
  // An end of stream leaves the host's side in CLOSE_WAIT; a reset closes it outright.
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(connFd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
         info.tcpi_state == TCP_CLOSE;
}

// ---- The host's thread ----

void ScriptedHost::Run() {
  for (;;) {
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {-1, 0, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        return;
      }
      RunActions();
      if (connFd_ >= 0) {
        fds[2].fd = connFd_;
        fds[2].events = static_cast<short>((peerEof_ || !reading_ ? 0 : POLLIN) |
                                           (outputHead_ < output_.size() ? POLLOUT : 0));
      }
    }
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
      return;
    }
    std::lock_guard lock(mutex_);
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      // Only resets the wake-up; the count itself means nothing.
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    if ((fds[1].revents & POLLIN) != 0) {
      AcceptConnection();
    } else if (fds[2].fd >= 0 && fds[2].fd == connFd_) {
      if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        ReadInput();
      }
      if (connFd_ >= 0 && (fds[2].revents & POLLOUT) != 0) {
        WriteOutput();
      }
    }
  }
}

void ScriptedHost::AcceptConnection() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    return;
  }
  if (connFd_ >= 0) {
    ::close(connFd_);
  }
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  connFd_ = fd;
  ++connectionCount_;
  acceptedAt_ = Clock::now();
  peerEof_ = false;
  peerClosed_ = false;
  received_.clear();
  chunks_.clear();
  receivedBytes_ = 0;
  sentBytes_ = 0;
  DropOutput();
  output_ = onConnect_;
}

// Runs the script against the current connection; a close waits until what was sent before it
// has been handed to the system.
void ScriptedHost::RunActions() {
  while (connFd_ >= 0 && !actions_.empty()) {
    Action& action = actions_.front();
    if (action.kind == ActionKind::kSend) {
      if (outputHead_ == output_.size()) {
        DropOutput();
        output_ = std::move(action.bytes);
      } else {
        output_.append(action.bytes);
      }
    } else {
      WriteOutput();
      if (connFd_ < 0 || outputHead_ < output_.size()) {
        return;
      }
      CloseConnection(action.kind == ActionKind::kReset);
    }
    actions_.erase(actions_.begin());
  }
}

void ScriptedHost::ReadInput() {
  char buffer[kReadSize];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec data{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(connFd_, &message, MSG_DONTWAIT);
  if (n > 0) {
    const auto count = static_cast<std::size_t>(n);
    receivedBytes_ += count;
    if (!discard_) {
      received_.append(buffer, count);
      chunks_.push_back({std::string(buffer, count), ArrivalTime(message)});
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    return;
  }
  peerClosed_ = true;
  if (n == 0) {
    peerEof_ = true;  // the client may still read what the host sends
  } else {
    ::close(connFd_);
    connFd_ = -1;
    DropOutput();
  }
}

void ScriptedHost::WriteOutput() {
  while (connFd_ >= 0 && outputHead_ < output_.size()) {
    const std::size_t slice = std::min(output_.size() - outputHead_, kWriteSlice);
    const ssize_t n =
        ::send(connFd_, output_.data() + outputHead_, slice, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      outputHead_ += static_cast<std::size_t>(n);
      sentBytes_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    peerClosed_ = true;
    ::close(connFd_);
    connFd_ = -1;
    DropOutput();
  }
  if (outputHead_ == output_.size()) {
    DropOutput();
  }
}

void ScriptedHost::CloseConnection(bool Abortive) {
  if (Abortive) {
    const linger reset{1, 0};
    ::setsockopt(connFd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else {
    // Unread input would turn the close into a reset: take it in first.
    ::shutdown(connFd_, SHUT_WR);
    while (!peerEof_) {
      const auto before = receivedBytes_;
      ReadInput();
      if (connFd_ < 0 || receivedBytes_ == before) {
        break;
      }
    }
  }
  if (connFd_ >= 0) {
    ::close(connFd_);
    connFd_ = -1;
  }
  DropOutput();
}

void ScriptedHost::DropOutput() {
  output_.clear();
  outputHead_ = 0;
}
