#include "LocalTime.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <ctime>

std::string LocalTimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const time_t wholeSeconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  tm local{};
  localtime_r(&wholeSeconds, &local);
  char seconds[64];
  std::strftime(seconds, sizeof seconds, "%Y-%m-%dT%H:%M:%S", &local);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return std::string(seconds) + fraction;
}
