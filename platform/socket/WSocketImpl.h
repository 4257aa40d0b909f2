#pragma once
// The inside of TWSocket, shared by the files that implement it: WSocket.cpp (the public calls),
// WSocketResolve.cpp (properties and their resolution), WSocketConnection.cpp (connection set-up,
// notifications, receiving and the one path that ends a connection) and WSocketSendQueue.cpp
// (the send queue).
//
// The state falls into three parts. What the operator set (Proto, Port, Addr) and what it
// resolved to (the host may have several addresses) lives as long as the socket. What belongs to
// one connection is a TConnection, replaced whole when the connection ends, so nothing of it can
// leak into the next one. What one OnDataAvailable call found out through Receive is a TDataCall,
// cleared before each call.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "Generation.h"
#include "HostLookup.h"
#include "SocketWatch.h"
#include "WSocket.h"
#include "WSocketSendQueue.h"

struct TWSocket::Impl {
  explicit Impl(TWSocket* Self);

  // One of the host's addresses; the port is filled in when a connect goes there.
  struct TAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
  };

  // Everything that belongs to one connection, from the socket's creation to its close. A
  // connection whose attempts all failed may have no handle left (fd -1) while its failure is
  // reported.
  struct TConnection {
    int fd = -1;
    TSocketState state = wsClosed;
    bool established = false;     // the connect attempt succeeded
    bool readArmed = false;       // cleared by an OnDataAvailable call that did not read
    bool readFilled = false;      // the last Receive filled its buffer: more is likely waiting
    bool closedFired = false;     // OnSessionClosed fired for this connection
    int pendingConnectError = 0;  // a failure connect() returned at once, reported as completion
    int pendingReceiveError = 0;  // a failure found while probing, handed to the next Receive
    bool graceful = false;        // closed with the end of the stream rather than a reset
    TSendQueue sendQueue;
  };

  // What the handler's Receive calls found during the current OnDataAvailable call.
  struct TDataCall {
    bool read = false;    // Receive ran
    bool failed = false;  // ... and returned -1
    bool streamEnded =
        false;            // ... and found the end of the stream (0, or an error such as a reset)
    int streamError = 0;  // ... with this error (0 for a graceful close)
  };

  // When OnSessionClosed fires on the way out of a connection.
  enum class TAnnounce {
    kAfterClosing,   // once the handle is closed, in state wsClosed (Close, a lost connection)
    kBeforeClosing,  // while still wsConnected (the host ended the stream)
    kNever,          // a failure raised to the caller, or the socket being destroyed
  };

  // Properties and their resolution (WSocketResolve.cpp).
  void SetProperty(std::string& Field, bool& Resolved, const std::string& Value, const char* Name);
  void CheckReadyToConnect() const;
  [[noreturn]] void ResolveFailure(const std::string& Text, int Error = 0);
  void Resolve();
  void ResolveProtocol();
  void ResolvePort();
  void ResolveAddress();
  void LookUpHost();
  bool AddressesFound(const addrinfo* Found);
  bool StartBackgroundLookup();
  void BackgroundLookupDone(int Code, const addrinfo* Found);
  void LookupFailed(const std::string& Text, int Error);
  void RestoreDefaults();

  // Connection set-up (WSocketConnection.cpp).
  void Open();
  void OpenAttempt();
  void OpenSocket();
  void SetOption(int Name, const void* Value, socklen_t Size, const char* Operation);
  void SetOptions();
  void AttachNotifiers();
  void StartConnect();
  void CompleteConnect();
  void TryNextAddress(int Error);
  void ReportOutcome(int Error);
  const TAddress* CurrentAddress() const;

  // Notifications and receiving (WSocketConnection.cpp).
  template <typename Step>
  void Dispatch(Step&& step);
  void OnReadReady();
  void OnWriteReady();
  void OnWatchFailed(int Errno);
  void ReadReport();
  enum class Probe { kData, kNothing, kClosed };
  Probe ProbeInput(int& Error) const;
  bool DeliverData();
  void DiscardInput();
  void ReportClosure(int Error);
  void UpdateNotifiers();
  std::int32_t Receive(void* Buffer, std::int32_t BufferSize);
  std::int32_t ReceiveFailed(int Error);
  void NoteEndOfStream(int Error);

  // Sending (WSocketSendQueue.cpp).
  std::int32_t Send(const void* Data, std::int32_t Len);
  void TryToSend();

  // Ending a connection (WSocketConnection.cpp).
  void Close();
  void EndConnection(int Error, TAnnounce Announce);
  int ReleaseHandle() noexcept;
  static void LeaveGracefully(int Fd) noexcept;  // (WSocketClosing.cpp)
  void AbortSilently() noexcept;
  [[noreturn]] void SocketError(int Error, const std::string& Operation);

  void Fire(const TSessionClosed& Event, int Error);
  TGeneration::TWatch Watch() const { return generation.Watch(); }

  TWSocket* self;
  std::int32_t lastError = 0;
  bool paused = false;
  bool backgroundLookup = false;  // a name is looked up without blocking (SetLookupInBackground)
  bool lookingUp = false;         // ... and that lookup is running: Connect has not opened yet
  std::string lookupFailure;      // the error text of the latest background lookup that failed
  std::unique_ptr<THostLookup> lookup;

  std::string proto = "tcp";
  std::string port;
  std::string addr;
  bool protoResolved = false;
  bool portResolved = false;
  bool addrResolved = false;
  int protocol = 0;
  std::uint16_t portNumber = 0;
  std::vector<TAddress> addresses;  // the host's, in the order they are tried
  std::size_t attempt = 0;          // the address the current (or latest) connect goes to

  TConnection conn;
  // What the latest connection held unsent when its host's not reading ended it.
  std::uint64_t unsentWhenStopped = 0;
  TDataCall call;
  // Advances whenever a connection opens or ends; its watches also see the socket destroyed.
  TGeneration generation;

  // Declared last: destroyed first, before anything its handlers use.
  TSocketWatch readiness;
};

[[noreturn]] inline void RaiseSocketException(const std::string& Message) {
  throw ESocketException(Message);
}
