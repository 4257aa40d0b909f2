#pragma once
// TListenSocket: the one way the tests and the benchmarks open a TCP port of their own, on
// 127.0.0.1 at a port the system picks unless told otherwise. It listens, or only holds the port
// (a port that refuses every connection), and is closed when it goes unless its descriptor has been
// handed over. POSIX alone, no Qt and no GoogleTest: the benchmarks' host programs use it too.
//
//   const TListenSocket listener({.Backlog = 0});
//   if (!listener.Ok()) { ... listener.Error() ... }

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

struct TListenOptions {
  std::string Address = "127.0.0.1";  // an IPv4 or IPv6 literal
  std::uint16_t Port = 0;             // 0: an ephemeral port
  // The length of the accept queue. kHoldOnly: bound but never listening, so every connect is
  // refused at once, and the port is not handed to anyone else meanwhile.
  int Backlog = 1;
  bool ReuseAddress = false;  // SO_REUSEADDR, for a fixed port that a test before may have used
  bool NonBlocking = false;   // accept() returns at once when no connection waits
  // SO_RCVBUF in bytes when above 0; connections accepted later inherit it.
  int ReceiveBuffer = 0;

  static constexpr int kHoldOnly = -1;
};

class TListenSocket {
 public:
  explicit TListenSocket(const TListenOptions& Options = {}) { Open(Options); }
  ~TListenSocket() { Close(); }
  TListenSocket(TListenSocket&& Other) noexcept
      : fd_(std::exchange(Other.fd_, -1)),
        port_(std::exchange(Other.port_, 0)),
        error_(std::move(Other.error_)) {}
  TListenSocket& operator=(TListenSocket&& Other) noexcept {
    if (this != &Other) {
      Close();
      fd_ = std::exchange(Other.fd_, -1);
      port_ = std::exchange(Other.port_, 0);
      error_ = std::move(Other.error_);
    }
    return *this;
  }
  TListenSocket(const TListenSocket&) = delete;
  TListenSocket& operator=(const TListenSocket&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The port it is bound to; 0 when it could not be opened.
  std::uint16_t Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // Why it could not be opened.
  const std::string& Error() const { return error_; }

  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  void Open(const TListenOptions& Options) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, Options.Address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(Options.Port);
      length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, Options.Address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(Options.Port);
      length = sizeof *v6;
    } else {
      error_ = "not a numeric address: " + Options.Address;
      return;
    }
    const int type = SOCK_STREAM | SOCK_CLOEXEC | (Options.NonBlocking ? SOCK_NONBLOCK : 0);
    const int fd = ::socket(storage.ss_family, type, 0);
    const int on = 1;
    const bool ok =
        fd >= 0 &&
        (!Options.ReuseAddress ||
         ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
        (Options.ReceiveBuffer <= 0 ||
         ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &Options.ReceiveBuffer,
                      sizeof Options.ReceiveBuffer) == 0) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
        (Options.Backlog == TListenOptions::kHoldOnly || ::listen(fd, Options.Backlog) == 0) &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
    if (!ok) {
      error_ = "cannot listen on " + Options.Address + " port " + std::to_string(Options.Port) +
               ": " + std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
      }
      return;
    }
    fd_ = fd;
    port_ = ntohs(storage.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
  }

  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;
};
