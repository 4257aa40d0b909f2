#pragma once
// The wall clock, for time stamps a person reads.

#include <string>

// The local time now in ISO 8601 with milliseconds: 2026-12-16T10:15:01.512.
std::string LocalTimeStamp();
