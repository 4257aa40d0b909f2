#include "EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

#include "DispatchGuard.h"

void HandleEventsFor(std::uint32_t TimeoutMs) {
  if (TimeoutMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // The wake-up timer ends the sleep when no event comes; a timer of its own per call keeps
  // nested waits (a second RUN inside the first's wait) from stealing each other's.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(std::chrono::milliseconds(std::min<std::uint32_t>(TimeoutMs, INT_MAX)));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void RunEventLoop() {
  QCoreApplication::exec();
}

void QuitEventLoop() {
  QCoreApplication::exit(0);
}

void PostToEventLoop(std::function<void()> Action) {
  QTimer::singleShot(0, QCoreApplication::instance(),
                     [Action = std::move(Action)] { DispatchGuarded(Action); });
}

struct TWakeTimer::TImpl {
  QTimer timer;
};

TWakeTimer::TWakeTimer() : impl_(std::make_unique<TImpl>()) {
  impl_->timer.setSingleShot(true);
  // A coarse timer may fire 5 % late: 25 ms on a 500 ms pause.
  impl_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
    if (OnTimeout) {
      DispatchGuarded(OnTimeout);
    }
  });
}

TWakeTimer::~TWakeTimer() = default;

void TWakeTimer::Start(std::uint32_t TimeoutMs) {
  impl_->timer.start(std::chrono::milliseconds(std::min<std::uint32_t>(TimeoutMs, INT_MAX)));
}

void TWakeTimer::Stop() {
  impl_->timer.stop();
}
