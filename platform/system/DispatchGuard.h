#pragma once
// The guard at every point where Qt's event dispatch calls into our code: an event filter, a
// signal, a posted call, the application object's own delivery. No exception may cross Qt's
// dispatch, so each such entry runs inside DispatchGuarded, and what it catches goes to one
// handler that the application object points at its error display.

#include <exception>
#include <functional>
#include <utility>

// Receives every error that a handler raised during the dispatch of an event. The application
// object points it at its error display; until then errors are written to standard error. An
// empty handler restores that default.
void SetDispatchErrorHandler(std::function<void(std::exception_ptr Error)> Handler);

// Passes an error caught at a dispatch point to the handler above. Never raises.
void ReportDispatchError(std::exception_ptr Error) noexcept;

// Runs Handler and reports anything it raises instead of letting it cross Qt's event dispatch.
// Every entry from a Qt event, signal or posted call into our code goes through here.
template <typename F>
void DispatchGuarded(F&& Handler) noexcept {
  try {
    std::forward<F>(Handler)();
  } catch (...) {
    ReportDispatchError(std::current_exception());
  }
}
