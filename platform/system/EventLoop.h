#pragma once
// The event loop of the program's one thread, as seen from code that is not a window: the run's
// waits and batch mode. It works the same under the window toolkit's application object and under
// the console one (TConsoleApplication).

#include <cstdint>
#include <functional>
#include <memory>

// Handles every event that is waiting. When none was, sleeps until an event arrives or TimeoutMs
// milliseconds have passed, and handles what arrived. 0 handles what is waiting and returns. It
// may return before TimeoutMs has passed: a caller that must wait a given time loops on the clock.
void HandleEventsFor(std::uint32_t TimeoutMs);

// Runs the main event loop until QuitEventLoop is called from one of its events.
void RunEventLoop();
void QuitEventLoop();

// Runs Action once from the event loop, after the events already waiting. An error it raises goes
// to the dispatch error handler, as for any other event.
void PostToEventLoop(std::function<void()> Action);

// A single-shot timer of the event loop, precise to the millisecond: what wakes a run when its wait
// runs out. Starting it again replaces the earlier time; destroying it cancels it. OnTimeout runs
// from the event loop, guarded like any other event.
class TWakeTimer {
 public:
  TWakeTimer();
  ~TWakeTimer();
  TWakeTimer(const TWakeTimer&) = delete;
  TWakeTimer& operator=(const TWakeTimer&) = delete;

  void Start(std::uint32_t TimeoutMs);
  void Stop();

  std::function<void()> OnTimeout;

  // For the queue the timers share: Timer's time has come.
  static void Fired(TWakeTimer& Timer);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
