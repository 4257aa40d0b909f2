#pragma once
// The application object of a run without a window: sockets, timers and the event loop, and
// nothing that needs a display or a window system.

#include <memory>

class QCoreApplication;

class TConsoleApplication {
 public:
  // Argc and Argv must outlive the object.
  TConsoleApplication(int& Argc, char** Argv);
  ~TConsoleApplication();
  TConsoleApplication(const TConsoleApplication&) = delete;
  TConsoleApplication& operator=(const TConsoleApplication&) = delete;

 private:
  std::unique_ptr<QCoreApplication> app_;
};
