#pragma once
// The one test every file name the program opens goes through before it reaches the system.

#include <string>

#include "ControlBytes.h"

// A path the system can be asked about: not empty, and no zero byte that would cut it short
// (the system would open a different, shorter name).
inline bool IsFilePath(const std::string& Path) {
  return !Path.empty() && !HoldsZeroByte(Path);
}
