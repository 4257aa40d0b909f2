#pragma once
// A port on 127.0.0.1 where every connection is refused, for as long as the object lives.
//
// The port is bound but never listened on, so a connect gets a reset at once. Holding the binding
// (without SO_REUSEADDR) keeps the port from being handed to anyone else meanwhile: a port that
// was merely free a moment ago may already belong to the scripted host of a test running in
// parallel, and the connection would then succeed.

#include <cstdint>
#include <string>

#include "support/ListenSocket.h"

class RefusingPort {
 public:
  // 0 when no port could be bound.
  std::uint16_t Port() const { return socket_.Port(); }
  std::string PortText() const { return socket_.PortText(); }

 private:
  TListenSocket socket_{{.Backlog = TListenOptions::kHoldOnly}};
};
