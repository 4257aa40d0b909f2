#pragma once
// Small measuring and reporting helpers of the benchmarks.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Milliseconds = std::chrono::duration<double, std::milli>;

// CPU time (user + system) of the whole process (RUSAGE_SELF, every thread) or of the calling
// thread (RUSAGE_THREAD).
inline Milliseconds CpuTime(int Who) {
  rusage usage{};
  ::getrusage(Who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return Milliseconds(ms(usage.ru_utime) + ms(usage.ru_stime));
}

// The process's peak resident set so far, in MB (10^6 bytes).
inline double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;  // ru_maxrss is in KiB
}

// The 1, 5 and 15 minute load averages: other work on the machine skews every timing.
inline std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline double Median(std::vector<double> Values) {
  if (Values.empty()) {
    return 0;
  }
  std::sort(Values.begin(), Values.end());
  const std::size_t mid = Values.size() / 2;
  return Values.size() % 2 == 1 ? Values[mid] : (Values[mid - 1] + Values[mid]) / 2;
}

// The nearest-rank percentile: the smallest value that at least Percent % of the values do not
// exceed.
inline double Percentile(std::vector<double> Values, double Percent) {
  if (Values.empty()) {
    return 0;
  }
  std::sort(Values.begin(), Values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(Percent / 100 * static_cast<double>(Values.size())));
  return Values[std::clamp<std::size_t>(rank, 1, Values.size()) - 1];
}

inline double Worst(const std::vector<double>& Values) {
  return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end());
}

inline const char* Verdict(bool Met) {
  return Met ? "PASS" : "FAIL";
}

// Thousands of sessions need more descriptors than the usual soft limit: raised to the hard one,
// which the benchmark's children inherit.
inline void RaiseOpenFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}
