#pragma once
// Waiting in the Qt event loop of the test thread, so that socket notifications and timers of the
// code under test run while a test waits for an outcome.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <string>

// Processes Qt events until Pred holds or TimeoutMs milliseconds have passed. Returns whether Pred
// holds. Pred may also watch state changed by other threads (a scripted host): a 1 ms timer wakes
// the wait so that such changes are seen promptly.
inline bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs = 5000) {
  const QDeadlineTimer deadline(TimeoutMs);
  QTimer tick;
  tick.start(1);
  while (!Pred()) {
    if (deadline.hasExpired()) {
      return Pred();
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Processes Qt events for Ms milliseconds, for tests that show that something does not happen.
inline void ProcessEventsFor(int Ms) {
  WaitUntil([] { return false; }, Ms);
}

// What a scripted host has received, once it holds at least Count bytes (or after 2 s), read 20 ms
// later so that bytes sent beyond those expected show up too.
template <class THost>
std::string ReceivedAtLeast(const THost& Host, std::size_t Count) {
  WaitUntil([&] { return Host.Received().size() >= Count; }, 2000);
  ProcessEventsFor(20);
  return Host.Received();
}
