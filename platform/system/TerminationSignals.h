#pragma once
// The requests to end the program that a terminal, a CI job or a service manager send (SIGINT,
// SIGTERM, SIGHUP), turned into events of the event loop. A run can then end as it would on its
// own: close its session, finish its records and say how it ended, instead of dying mid-write.
//
// A signal that was ignored when the program started (nohup, a background job) stays ignored.

#include <functional>
#include <memory>
#include <string>

class TTerminationSignals {
 public:
  // Catches the signals from now on; needs the application object. One instance at a time.
  TTerminationSignals();
  // Gives the signals back their earlier handling.
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // The first signal received, or 0.
  int Received() const { return received_; }
  // Fires once, from the event loop, when the first signal arrives.
  std::function<void(int Signal)> OnReceived;

  // "SIGINT", "SIGTERM", "SIGHUP".
  static std::string Name(int Signal);

 private:
  struct Impl;
  void Deliver(int Signal);

  std::unique_ptr<Impl> d_;
  int received_ = 0;
};
