/*
 * Trace text goes to the installed sink or else to stderr, and ticks come from the steady clock.
 */
#include "System.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace {
std::function<void(const std::string&)>& DebugSink() {
  // Built on first use, so it is ready even during static initialization.
  static std::function<void(const std::string&)> sink;
  return sink;
}
}  // namespace

void OutputDebugString(const std::string& Text) {
  if (DebugSink()) {
    DebugSink()(Text);
    return;
  }
  std::fwrite(Text.data(), 1, Text.size(), stderr);
}

void SetDebugOutputSink(std::function<void(const std::string& Text)> Sink) {
  DebugSink() = std::move(Sink);
}

// From 0xFFFFFFF0 to 0x10 the unsigned difference is 32 ms.
std::uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Truncation to 32 bits is the wrap the callers expect.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
