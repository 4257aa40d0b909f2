#include "DispatchGuard.h"

#include <cstdio>

namespace {

std::function<void(std::exception_ptr)>& DispatchErrorHandler() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}

void WriteErrorToStderr(const std::exception_ptr& Error) noexcept {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error in an event handler: %s\n", e.what());
  } catch (...) {
    std::fputs("Error in an event handler\n", stderr);
  }
}

}  // namespace

void SetDispatchErrorHandler(std::function<void(std::exception_ptr Error)> Handler) {
  DispatchErrorHandler() = std::move(Handler);
}

void ReportDispatchError(std::exception_ptr Error) noexcept {
  if (Error == nullptr) {
    return;
  }
  try {
    if (DispatchErrorHandler()) {
      DispatchErrorHandler()(Error);
      return;
    }
  } catch (...) {
    // The error display itself failed: fall back to the plain report of the first error.
  }
  WriteErrorToStderr(Error);
}
