#pragma once
// Stand-ins for the few operating-system calls the program relies on.

#include <cstdint>
#include <functional>
#include <string>

// Writes one string of the diagnostic trace. By default it goes to standard error, without ever
// blocking: what the reader cannot take at once is dropped. A test can route it elsewhere; an
// empty sink restores the default.
void OutputDebugString(const std::string& Text);
void SetDebugOutputSink(std::function<void(const std::string& Text)> Sink);

// Milliseconds from a monotonic clock, as an unsigned 32-bit count that wraps. Differences taken
// as unsigned 32-bit values stay correct across the wrap.
std::uint32_t GetTickCount();
