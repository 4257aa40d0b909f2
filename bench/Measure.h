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

// The CPU time (user + system) in a usage, this process's or a reaped child's (wait4()), in ms.
inline double CpuMs(const rusage& Usage) {
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(Usage.ru_utime) + ms(Usage.ru_stime);
}

// The peak resident set in a usage, in MB (10^6 bytes).
inline double PeakRssMb(const rusage& Usage) {
  return static_cast<double>(Usage.ru_maxrss) * 1024 / 1e6;  // ru_maxrss is in KiB
}

// CPU time (user + system) of the whole process (RUSAGE_SELF, every thread) or of the calling
// thread (RUSAGE_THREAD).
inline Milliseconds CpuTime(int Who) {
  rusage usage{};
  ::getrusage(Who, &usage);
  return Milliseconds(CpuMs(usage));
}

// The process's peak resident set so far, in MB (10^6 bytes).
inline double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return PeakRssMb(usage);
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

// Up to two figures put into words, for a table's cell.
inline std::string Format(const char* Pattern, double A, double B = 0) {
  char text[128];
  std::snprintf(text, sizeof text, Pattern, A, B);
  return text;
}

// The table of figures a benchmark ends with, one row a figure: what was measured, the target and
// whether it was met. Each bench sizes the columns to its longest figure, so that they line up.
class TFigureTable {
 public:
  TFigureTable(int FigureWidth, int MeasuredWidth, int TargetWidth)
      : figureWidth_(FigureWidth), measuredWidth_(MeasuredWidth), targetWidth_(TargetWidth) {}

  void PrintHeading() const { Print("Figure", "Measured", "Target", "Met"); }

  // A figure with a target; returns whether it was met.
  bool Row(const std::string& Figure, const std::string& Measured, const std::string& Target,
           bool Met) const {
    Print(Figure, Measured, Target, Verdict(Met));
    return Met;
  }

  // A figure given beside the others with no target, and why in its place.
  void RowWithoutTarget(const std::string& Figure, const std::string& Measured,
                        const std::string& Why) const {
    Print(Figure, Measured, Why, "-");
  }

 private:
  void Print(const std::string& Figure, const std::string& Measured, const std::string& Target,
             const char* Met) const {
    std::printf("| %-*s | %-*s | %-*s | %s |\n", figureWidth_, Figure.c_str(), measuredWidth_,
                Measured.c_str(), targetWidth_, Target.c_str(), Met);
  }

  int figureWidth_;
  int measuredWidth_;
  int targetWidth_;
};

// Thousands of sessions need more descriptors than the usual soft limit: raised to the hard one,
// which the benchmark's children inherit.
inline void RaiseOpenFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}
