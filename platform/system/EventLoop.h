#pragma once
// The event loop of the program's one thread, as seen from code that is not a window: the run's
// waits and batch mode. It works the same under the window toolkit's application object and under
// the console one (TConsoleApplication).

#include <cstdint>
#include <functional>

// Handles every event that is waiting. When none was, sleeps until an event arrives or TimeoutMs
// milliseconds have passed, and handles what arrived. 0 handles what is waiting and returns. It
// may return before TimeoutMs has passed: a caller that must wait a given time loops on the clock.
void HandleEventsFor(std::uint32_t TimeoutMs);

// Runs Action once from the event loop, after the events already waiting. An error it raises goes
// to the dispatch error handler, as for any other event.
void PostToEventLoop(std::function<void()> Action);
