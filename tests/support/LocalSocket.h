#pragma once
// Local sockets that stand in for a window system's servers: TLocalSocket at a path or an
// abstract name, listening (a live server) or bound and closed at once (a dead one: a socket file
// refuses every connection, an abstract name is simply gone); and TXDisplayStandIn, an X display
// number that no server on this machine holds, with such a socket where the X library connects
// first (the abstract name of its socket). POSIX alone.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

class TLocalSocket {
 public:
  TLocalSocket(const std::string& Path, bool Abstract, bool Listening) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || Path.size() + 1 >= sizeof address.sun_path) {
      return;
    }
    std::memcpy(address.sun_path + (Abstract ? 1 : 0), Path.data(), Path.size());
    // The one NUL counted is an abstract name's leading one, or a path's trailing one.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Path.size() + 1);
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
             (!Listening || listen(fd_, 4) == 0);
    if (!Listening) {
      Close();
    }
  }
  ~TLocalSocket() { Close(); }
  TLocalSocket(const TLocalSocket&) = delete;
  TLocalSocket& operator=(const TLocalSocket&) = delete;

  bool Bound() const { return bound_; }

 private:
  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  int fd_ = -1;
  bool bound_ = false;
};

class TXDisplayStandIn {
 public:
  // Listening: a live server; otherwise a display whose server is not there.
  explicit TXDisplayStandIn(bool Listening) {
    for (int number = 4000 + static_cast<int>(getpid() % 4000); number < 9000; ++number) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      if (std::filesystem::exists(path)) {
        continue;
      }
      socket_.emplace(path, true, Listening);
      if (socket_->Bound()) {
        number_ = number;
        return;
      }
      socket_.reset();
    }
  }
  bool Ok() const { return number_ >= 0; }
  // DISPLAY's value: ":NUMBER".
  std::string Display() const { return ":" + std::to_string(number_); }

 private:
  int number_ = -1;
  std::optional<TLocalSocket> socket_;
};
