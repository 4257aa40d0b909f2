// TWSocket's public calls. Each hands the work to the part of the socket that owns it: the
// properties and their resolution (WSocketResolve.cpp), the connection and its notifications
// (WSocketConnection.cpp) and the send queue (WSocketSendQueue.cpp). The state they share is
// described in WSocketImpl.h.

#include "WSocket.h"

#include <netdb.h>

#include "WSocketImpl.h"

TWSocket::Impl::Impl(TWSocket* Self) : self(Self) {
  readiness.OnReadReady = [this] { OnReadReady(); };
  readiness.OnWriteReady = [this] { OnWriteReady(); };
  readiness.OnWatchFailed = [this](int Errno) { OnWatchFailed(Errno); };
}

TWSocket::TWSocket(TComponent* AOwner) : TComponent(AOwner), d_(std::make_unique<Impl>(this)) {}

TWSocket::~TWSocket() {
  d_->EndConnection(0, Impl::TAnnounce::kNever);
}

TSocketState TWSocket::State() const {
  return d_->lookingUp ? wsConnecting : d_->conn.state;
}

void TWSocket::SetLookupInBackground(bool Value) {
  d_->backgroundLookup = Value;
}

bool TWSocket::LookingUp() const {
  return d_->lookingUp;
}

const std::string& TWSocket::LookupFailure() const {
  return d_->lookupFailure;
}

const std::string& TWSocket::Proto() const {
  return d_->proto;
}
void TWSocket::SetProto(const std::string& Value) {
  d_->SetProperty(d_->proto, d_->protoResolved, Value, "Proto");
}
const std::string& TWSocket::Port() const {
  return d_->port;
}
void TWSocket::SetPort(const std::string& Value) {
  d_->SetProperty(d_->port, d_->portResolved, Value, "Port");
}
const std::string& TWSocket::Addr() const {
  return d_->addr;
}
void TWSocket::SetAddr(const std::string& Value) {
  d_->SetProperty(d_->addr, d_->addrResolved, Value, "Addr");
}

void TWSocket::Connect() {
  d_->CheckReadyToConnect();
  if (d_->StartBackgroundLookup()) {
    return;
  }
  d_->Resolve();
  d_->Open();
}

void TWSocket::Close() {
  d_->Close();
}

void TWSocket::CloseGracefully() {
  // A connect still under way has no stream to end: it is abandoned as Close abandons it.
  d_->conn.graceful = d_->conn.fd >= 0 && d_->conn.established;
  d_->Close();
}

std::uint64_t TWSocket::UnsentWhenHostStoppedReading() const {
  return d_->unsentWhenStopped;
}

std::int32_t TWSocket::Send(const void* Data, std::int32_t Len) {
  return d_->Send(Data, Len);
}

std::int32_t TWSocket::Receive(void* Buffer, std::int32_t BufferSize) {
  return d_->Receive(Buffer, BufferSize);
}

std::int32_t TWSocket::LastError() const {
  return d_->lastError;
}

std::string TWSocket::ResolvedAddress() const {
  const Impl::TAddress* address = d_->CurrentAddress();
  char text[NI_MAXHOST] = {};
  if (address == nullptr ||
      getnameinfo(reinterpret_cast<const sockaddr*>(&address->storage), address->length, text,
                  sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return text;
}

std::uint16_t TWSocket::ResolvedPort() const {
  return d_->portNumber;
}

void TWSocket::Pause() {
  d_->paused = true;
  d_->UpdateNotifiers();
}

void TWSocket::Resume() {
  d_->paused = false;
  d_->conn.readArmed = true;
  d_->UpdateNotifiers();
}
