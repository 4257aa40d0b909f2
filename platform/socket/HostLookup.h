#pragma once
// THostLookup: a host name looked up without blocking the event loop. The system's resolver runs
// the lookup on threads of its own (getaddrinfo_a); the event loop collects the result every few
// milliseconds and hands it to OnDone. A lookup that is still running when its object goes is
// cancelled, or left to end on its own and then freed: nothing waits for it.

#include <functional>
#include <memory>
#include <string>

struct addrinfo;

class THostLookup {
 public:
  THostLookup();
  ~THostLookup();
  THostLookup(const THostLookup&) = delete;
  THostLookup& operator=(const THostLookup&) = delete;

  // Looks Name up, for a stream socket of any address family. False when the resolver would not
  // start the lookup (then nothing fires), with its getaddrinfo code in Code.
  bool Start(const std::string& Name, int& Code);
  bool Busy() const;

  // Fires once from the event loop when the lookup has ended: getaddrinfo's code (0 when it found
  // addresses) and what it found, valid during the call only.
  std::function<void(int Code, const addrinfo* Found)> OnDone;

  struct TRequest;

 private:
  std::unique_ptr<TRequest> request_;
};
