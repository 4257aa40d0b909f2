#pragma once
// The one test every file name the program opens goes through before it reaches the system, and
// the one way a file is opened without waiting on it.

#include <string>

#include "ControlBytes.h"

// A path the system can be asked about: not empty, and no zero byte that would cut it short
// (the system would open a different, shorter name).
inline bool IsFilePath(const std::string& Path) {
  return !Path.empty() && !HoldsZeroByte(Path);
}

// Opens Path with Flags (O_CLOEXEC and O_NONBLOCK added: a FIFO with nobody at its other end must
// fail at once, or open and wait no longer, rather than hold the program up) and keeps the
// descriptor only when Refusal has nothing against what was opened. Returns the descriptor, or -1
// with the reason in Error: the system's words, or Refusal's.
int OpenWithoutWaiting(const std::string& Path, int Flags, unsigned Mode,
                       std::string (*Refusal)(int Fd, bool IsRegularFile), std::string& Error);
