#include "WindowSystem.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// How long a TCP connect on loopback may take to be answered; loopback answers at once, and the
// window's start is never held up for longer.
constexpr int kLoopbackWaitMs = 250;

const char* Environment(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr ? value : "";
}

bool IsSet(const char* Name) {
  return std::getenv(Name) != nullptr;
}

// Whether something listens at Address: one non-blocking connect. A local socket answers or
// refuses at once (a full backlog still means a server is there); TCP on loopback within
// kLoopbackWaitMs.
bool Answers(const sockaddr* Address, socklen_t Length) {
  const int fd = socket(Address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  bool answers = connect(fd, Address, Length) == 0 || errno == EAGAIN;
  if (!answers && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd watch{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    answers = poll(&watch, 1, kLoopbackWaitMs) == 1 &&
              getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return answers;
}

// A local socket by its path, or in the abstract namespace (Linux) when Abstract.
bool LocalSocketAnswers(const std::string& Path, bool Abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = Abstract ? 1 : 0;
  if (Path.empty() || offset + Path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path + offset, Path.data(), Path.size());
  // The one NUL counted is an abstract name's leading one, or a path's trailing one.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Path.size() + 1);
  return Answers(reinterpret_cast<const sockaddr*>(&address), length);
}

bool LoopbackPortAnswers(int Port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<std::uint16_t>(Port));
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = v4.sin_port;
  v6.sin6_addr = in6addr_loopback;
  return Answers(reinterpret_cast<const sockaddr*>(&v4), sizeof v4) ||
         Answers(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

// Why Qt's X plugin would find no X server; empty when it would, or when the display is on
// another host, which only the X library itself can tell.
std::string XProblem() {
  const std::string name = Environment("DISPLAY");
  if (name.empty()) {
    return "DISPLAY is not set";
  }
  const TXDisplay display = ReadXDisplayName(name);
  bool answers = false;
  switch (display.kind) {
    case TXDisplay::TKind::kInvalid:
      return "DISPLAY '" + name + "' is not an X display name";
    case TXDisplay::TKind::kElsewhere:
      return {};
    case TXDisplay::TKind::kLocal: {
      // The X library tries the abstract socket first, then the one in the file system.
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(display.number);
      answers = LocalSocketAnswers(path, true) || LocalSocketAnswers(path, false);
      break;
    }
    case TXDisplay::TKind::kLoopback:
      answers = display.number <= 65535 - 6000 && LoopbackPortAnswers(6000 + display.number);
      break;
  }
  return answers ? std::string() : "no X server answers at DISPLAY '" + name + "'";
}

bool WaylandPluginInstalled() {
  QStringList folders;
  if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty()) {
    folders << own;
  }
  for (const QString& path :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts)) {
    folders << path + QStringLiteral("/platforms");
  }
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  for (const QString& folder : folders) {
    if (!QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty()) {
      return true;
    }
  }
  return false;
}

// Why Qt's Wayland plugin would find no compositor, or is not there; empty when it would work.
std::string WaylandProblem() {
  // A compositor that started the program may hand it a connected socket instead of a name.
  if (!IsSet("WAYLAND_SOCKET")) {
    // The Wayland library's rule: a name in XDG_RUNTIME_DIR, "wayland-0" when none is given.
    std::string path = IsSet("WAYLAND_DISPLAY") ? Environment("WAYLAND_DISPLAY") : "wayland-0";
    if (path.empty() || path.front() != '/') {
      const std::string folder = Environment("XDG_RUNTIME_DIR");
      if (folder.empty()) {
        return "XDG_RUNTIME_DIR is not set for WAYLAND_DISPLAY '" + path + "'";
      }
      path = folder + "/" + path;
    }
    if (!LocalSocketAnswers(path, false)) {
      return "no Wayland compositor answers at '" + path + "'";
    }
  }
  if (!WaylandPluginInstalled()) {
    return "Qt's Wayland plugin is not installed (qt6-wayland)";
  }
  return {};
}

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = Text.find(Separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(Text.substr(start, end - start));
  }
  parts.push_back(Text.substr(start));
  return parts;
}

bool AllDigits(const std::string& Text) {
  return !Text.empty() && Text.size() <= 5 &&
         Text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TXDisplay ReadXDisplayName(const std::string& Name) {
  TXDisplay display;
  const std::size_t colon = Name.rfind(':');
  if (colon == std::string::npos) {
    return display;
  }
  std::string host = Name.substr(0, colon);
  const std::string rest = Name.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  const std::string number = rest.substr(0, dot);
  if (!AllDigits(number) || (dot != std::string::npos && !AllDigits(rest.substr(dot + 1)))) {
    return display;
  }
  display.number = std::atoi(number.c_str());
  // protocol/host, as the X library reads it.
  std::string protocol;
  if (const std::size_t slash = host.find('/'); slash != std::string::npos && slash != 0) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const bool local = host.empty() || host == "unix";
  if (protocol == "unix" || (protocol.empty() && local)) {
    display.kind = TXDisplay::TKind::kLocal;
  } else if ((protocol.empty() || protocol == "tcp" || protocol == "inet") &&
             (host == "localhost" || host == "127.0.0.1")) {
    display.kind = TXDisplay::TKind::kLoopback;
  } else {
    display.kind = TXDisplay::TKind::kElsewhere;
  }
  return display;
}

std::string WindowSystemProblem() {
  const std::string chosen = Environment("QT_QPA_PLATFORM");
  std::vector<std::string> plugins;
  if (!chosen.empty()) {
    plugins = Split(chosen, ';');
  } else {
    // Qt's own order: Wayland first where the environment points at it, X in any case.
    if (IsSet("WAYLAND_DISPLAY") || std::string(Environment("XDG_SESSION_TYPE")) == "wayland") {
      plugins.push_back("wayland");
    }
    plugins.push_back("xcb");
  }
  std::string reasons;
  for (const std::string& plugin : plugins) {
    // A plugin's arguments follow its name after a colon (xcb:...).
    const std::string name = plugin.substr(0, plugin.find(':'));
    std::string reason;
    if (name == "xcb") {
      reason = XProblem();
    } else if (name.rfind("wayland", 0) == 0) {
      reason = WaylandProblem();
    } else if (!name.empty()) {
      return {};  // offscreen, minimal, vnc, eglfs, ...: nothing here to connect to
    }
    if (reason.empty()) {
      return {};
    }
    reasons += (reasons.empty() ? "" : " and ") + reason;
  }
  if (chosen.empty() && plugins.size() == 1 && reasons == "DISPLAY is not set") {
    return "DISPLAY and WAYLAND_DISPLAY are not set";
  }
  return reasons.empty() ? "QT_QPA_PLATFORM names no platform plugin" : reasons;
}
