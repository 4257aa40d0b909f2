#pragma once
// Inside platform/ only: a Qt application object whose event delivery is the last guard. A
// handler that raises through Qt despite the guards at every dispatch point still ends at the
// dispatch error handler (DispatchGuard.h), never in Qt.

#include <QObject>

#include <exception>

#include "DispatchGuard.h"

template <class TQtApplication>
class TGuardedApplication : public TQtApplication {
 public:
  // Qt takes its own options (-platform, -style, ...) out of the arguments it is given.
  TGuardedApplication(int& Argc, char** Argv) : TQtApplication(Argc, Argv) {}

  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return TQtApplication::notify(Receiver, Event);
    } catch (...) {
      ReportDispatchError(std::current_exception());
      return false;
    }
  }
};
