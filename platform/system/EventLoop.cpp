#include "EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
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

namespace {

// What PostToEventLoop was given, in order. One Qt event runs them all: with hundreds of hosts
// each posting its wake after every reply, an event of Qt's (and a wake-up of the loop) for each
// would be a good part of a run's cost. What an action posts goes into the next event, after the
// events already waiting, as it would with an event of its own. An action that handles events
// itself (RUN pressed from the event loop plays its run in its own waits) finds the actions after
// it still posted: they run inside its waits, as they would with an event each.
class TPostedActions {
 public:
  static TPostedActions& Instance() {
    static TPostedActions actions;
    return actions;
  }

  void Add(std::function<void()> Action) {
    waiting_.push_back(std::move(Action));
    Post();
  }

 private:
  void Post() {
    if (!posted_) {
      posted_ = true;
      QTimer::singleShot(0, QCoreApplication::instance(), [this] { RunWaiting(); });
    }
  }

  // The actions waiting now, one by one; a run of this inside one of them takes the rest.
  void RunWaiting() {
    posted_ = false;
    due_ = waiting_.size();
    while (due_ > 0) {
      --due_;
      const std::function<void()> action = std::move(waiting_.front());
      waiting_.pop_front();
      if (due_ > 0) {
        Post();
      }
      DispatchGuarded(action);
    }
  }

  std::deque<std::function<void()>> waiting_;
  std::size_t due_ = 0;  // of waiting_, those the running event takes
  bool posted_ = false;
};

}  // namespace

void PostToEventLoop(std::function<void()> Action) {
  TPostedActions::Instance().Add(std::move(Action));
}

namespace {

using TWakeClock = std::chrono::steady_clock;

// Every wake timer shares one Qt timer, set for the earliest of them. Qt keeps its timers in a list
// that it searches from the start on every stop; thousands of hosts' timers, each restarted on
// every line, would make that search the run's main cost.
class TWakeQueue {
 public:
  using TEntries = std::multimap<TWakeClock::time_point, TWakeTimer*>;

  static TWakeQueue& Instance() {
    static TWakeQueue queue;
    return queue;
  }

  TEntries::iterator Add(TWakeClock::time_point Due, TWakeTimer* Timer) {
    const auto at = entries_.emplace(Due, Timer);
    if (at == entries_.begin()) {
      Rearm();
    }
    return at;
  }

  void Remove(TEntries::iterator At) {
    const bool first = At == entries_.begin();
    entries_.erase(At);
    if (first) {
      Rearm();
    }
  }

 private:
  TWakeQueue() {
    timer_.setSingleShot(true);
    // A coarse timer may fire 5 % late: 25 ms on a 500 ms pause.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { FireDue(); });
  }

  // One at a time, each taken off before it runs: a handler may start or stop any timer,
  // destroy one, or start its own again; those started now are due later than this pass.
  void FireDue() {
    const TWakeClock::time_point now = TWakeClock::now();
    while (!entries_.empty() && entries_.begin()->first <= now) {
      TWakeTimer* timer = entries_.begin()->second;
      entries_.erase(entries_.begin());
      TWakeTimer::Fired(*timer);
    }
    Rearm();
  }

  // Rounded up: a Qt timer counts whole milliseconds, and firing before the earliest is due would
  // only cost a pass.
  void Rearm() {
    if (entries_.empty()) {
      timer_.stop();
      return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(entries_.begin()->first - TWakeClock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
  }

  QTimer timer_;
  TEntries entries_;
};

}  // namespace

struct TWakeTimer::TImpl {
  bool active = false;
  TWakeQueue::TEntries::iterator at;
};

TWakeTimer::TWakeTimer() : impl_(std::make_unique<TImpl>()) {}

TWakeTimer::~TWakeTimer() {
  Stop();
}

void TWakeTimer::Start(std::uint32_t TimeoutMs) {
  Stop();
  impl_->at =
      TWakeQueue::Instance().Add(TWakeClock::now() + std::chrono::milliseconds(TimeoutMs), this);
  impl_->active = true;
}

void TWakeTimer::Stop() {
  if (impl_->active) {
    impl_->active = false;
    TWakeQueue::Instance().Remove(impl_->at);
  }
}

void TWakeTimer::Fired(TWakeTimer& Timer) {
  Timer.impl_->active = false;
  if (Timer.OnTimeout) {
    // Through a copy: the handler may destroy the timer that holds it.
    const std::function<void()> handler = Timer.OnTimeout;
    DispatchGuarded(handler);
  }
}
