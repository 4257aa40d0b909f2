#pragma once
// Routes the engine's diagnostic trace into a test for the recorder's lifetime, and splits each
// write into its numbered lines.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "System.h"

class TraceRecorder {
 public:
  struct TLine {
    std::string counter;  // as written, without the blank
    std::string message;
  };

  // OnLine, when given, sees each line as soon as it is written.
  explicit TraceRecorder(std::function<void(const TLine&)> OnLine = nullptr)
      : onLine_(std::move(OnLine)) {
    SetDebugOutputSink([this](const std::string& Text) { Record(Text); });
  }
  ~TraceRecorder() { SetDebugOutputSink(nullptr); }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<std::string> writes;
  std::vector<TLine> lines;

 private:
  // A write holds whole lines, numbered one after the other; a message runs up to the next
  // line's counter (a message need not end in CR LF: an "Unknown 00" line stops short).
  void Record(const std::string& Text) {
    writes.push_back(Text);
    std::size_t at = 0;
    while (at < Text.size()) {
      const std::size_t blank = Text.find(' ', at);
      if (blank == std::string::npos) {
        lines.push_back({Text.substr(at), ""});
        break;
      }
      TLine line{Text.substr(at, blank - at), ""};
      char next[16];
      std::snprintf(next, sizeof next, "%04lX ", std::stoul(line.counter, nullptr, 16) + 1);
      std::size_t end = Text.find(next, blank + 1);
      end = end == std::string::npos ? Text.size() : end;
      line.message = Text.substr(blank + 1, end - blank - 1);
      lines.push_back(line);
      if (onLine_) {
        onLine_(line);
      }
      at = end;
    }
  }

  std::function<void(const TLine&)> onLine_;
};
