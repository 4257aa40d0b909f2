#pragma once
// Whether the window can open here, told before the application object exists: Qt, finding no
// window system it can use, would abort the program ("no Qt platform plugin could be
// initialized"). The platform plugins Qt tries are those it would try itself: QT_QPA_PLATFORM's,
// or else Wayland (when WAYLAND_DISPLAY is set or the session is a Wayland one) and then X. An X
// display and a Wayland compositor count when their socket takes a connection, and Wayland only
// with Qt's Wayland plugin installed. Every check is one non-blocking connect: a socket on this
// machine answers or refuses at once. Qt's own -platform and -display options are the command
// line's to check.

#include <string>

// The reason no window can open, for a message ("DISPLAY and WAYLAND_DISPLAY are not set", "no X
// server answers at DISPLAY ':99'"); empty when one can. A plugin QT_QPA_PLATFORM names that
// needs no display (offscreen, minimal, vnc, ...) always can.
std::string WindowSystemProblem();

// Where an X display name (DISPLAY, [host]:number[.screen]) says the X server listens.
struct TXDisplay {
  enum class TKind {
    kInvalid,   // not a display name: the X library refuses it
    kLocal,     // no host, or "unix": the local socket of the display number
    kLoopback,  // "localhost" or 127.0.0.1: TCP port 6000 + number there (ssh's forwarding)
    kElsewhere  // another host, which is not probed: the X library connects to it itself
  };
  TKind kind = TKind::kInvalid;
  int number = 0;
};
TXDisplay ReadXDisplayName(const std::string& Name);
