#pragma once
// platform/socket: the TCP client socket, on Qt Core's event loop and the POSIX socket calls. Start
// here; WSocketImpl.h is the state behind it, WSocketResolve.cpp and WSocketConnection.cpp the
// lookup and the connect, WSocketErrors.h the error numbers, HostAddress.h and PortText.h the
// rules for the host and port texts. It uses the system stand-ins and nothing of the window
// toolkit or the terminal control.
//
// TWSocket: an asynchronous TCP client socket driven by the Qt event loop of the GUI thread.
//
// All numbers in errors, events and messages use the Windows Sockets numbering (see
// WSocketErrors.h), because that is what the telnet engine and the operator's messages are written
// against.
//
// Events fire only while the thread dispatches events, never from inside a call into the socket,
// except where noted: Close and a failing Send fire OnSessionClosed synchronously.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "Exception.h"

enum TSocketState {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsConnected = 4,
  wsAccepting = 5,
  wsListening = 6,
  wsClosed = 7,
};

// A failure met by the socket while serving a call. Its message is the operator's error text.
class ESocketException : public Exception {
 public:
  using Exception::Exception;
};

// The description of a Windows Sockets error number, or "Not a WinSock error".
std::string WSocketErrorDesc(int ErrCode);

// "Error <n> in function <Operation>\r\n<description>": the text of every ESocketException that
// reports an error number.
std::string WSocketErrorMessage(int ErrCode, const std::string& Operation);

// How long a connection left with CloseGracefully waits for its host to end the stream too.
inline constexpr std::uint32_t kGracefulCloseWaitMs = 500;

// Runs Done from the event loop once no connection left with CloseGracefully is waiting for its
// host (at once when none is): a program that waits for it before it ends leaves every host as
// CloseGracefully promises, and waits kGracefulCloseWaitMs at most.
void AfterGracefulCloses(std::function<void()> Done);
// At most Count such connections wait at a time, each with its descriptor (no limit unless set);
// those beyond close at once, still without a reset when the host has sent nothing more.
void SetMaxGracefulCloses(std::size_t Count);

class TWSocket : public TComponent {
 public:
  using TSessionConnected = std::function<void(TWSocket* Sender, std::uint16_t Error)>;
  using TTryingNextAddress = std::function<void(TWSocket* Sender, std::uint16_t Error)>;
  using TDataAvailable = std::function<void(TWSocket* Sender, std::uint16_t Error)>;
  using TSessionClosed = std::function<void(TWSocket* Sender, std::uint16_t Error)>;
  using TLookupDone = std::function<void(TWSocket* Sender, std::uint16_t Error)>;

  explicit TWSocket(TComponent* AOwner);
  ~TWSocket() override;

  TSocketState State() const;

  // Setting a value equal to the stored one does nothing. Otherwise, while the state is not
  // wsClosed, the setter raises "Cannot change <Name> if not closed". Values are trimmed of
  // spaces; a value that is empty after trimming leaves the property unset.
  const std::string& Proto() const;
  void SetProto(const std::string& Value);
  const std::string& Port() const;
  void SetPort(const std::string& Value);
  const std::string& Addr() const;
  void SetAddr(const std::string& Value);

  // Resolves Proto, Port and Addr (a host name blocks until the lookup ends; a mistyped IPv4
  // address raises "connect: WSocketResolveHost: '<Addr>' Invalid IP address." and one holding a
  // control byte "... '<Addr>' Invalid Hostname." without a lookup; a port that is neither a
  // service name nor a number from 1 to 65535 raises "connect: WSocketResolvePort: Cannot convert
  // port '<Port>', Error #11004"), opens the socket and starts a non-blocking connect. The outcome
  // arrives as OnSessionConnected.
  //
  // A name may resolve to several addresses: they are tried one at a time, in the resolver's
  // order, until one connects. An attempt that fails (at once or when it completes) hands over to
  // the next address, announced by OnTryingNextAddress; OnSessionConnected fires once, with
  // success or with the last attempt's error. An address whose socket cannot be set up is passed
  // over; when that is so for every address, Connect raises the last one's error, having closed
  // what it opened.
  void Connect();

  // Off (the default), Connect looks a host name up itself and returns once the connect has
  // started, as above. On, a host name is looked up without blocking the event loop: Connect
  // returns at once (State() wsConnecting, LookingUp() true), and when the lookup ends the connect
  // starts as Connect would have started it and OnLookupDone fires, with 0 once the connect is
  // under way, or with the error number of what Connect would have raised (its text in
  // LookupFailure()); no OnSessionConnected follows a failure. Close during the lookup drops it.
  void SetLookupInBackground(bool Value);
  bool LookingUp() const;
  const std::string& LookupFailure() const;

  // Resets an open connection (linger 0), fires OnSessionClosed(0) unless it already fired for
  // this connection, then resets Proto to "tcp" and unsets Addr and Port.
  void Close();
  // Ends an open connection the way a host expects a client to leave: what the system already
  // holds for the host still goes out, followed by the end of the stream, never a reset. Bytes
  // not yet handed to the system are dropped. Events and properties then as with Close: for the
  // socket the connection has ended. Its descriptor waits on its own, what the host still sends
  // read and dropped, until the host ends its stream too, at most kGracefulCloseWaitMs, and is
  // then closed with nothing unread: a close with input pending would send a reset after all.
  void CloseGracefully();

  // Queues Len bytes behind anything not yet sent and sends what the system takes now.
  // Returns Len (0 for Len <= 0). Raises "Error 10057 in function Send..." when not connected.
  // A connection found lost ends inside the call with OnSessionClosed(its error); so does one left
  // with more than 1 MiB the system has not taken (its host has stopped reading), as after a reset:
  // OnSessionClosed(10054).
  std::int32_t Send(const void* Data, std::int32_t Len);
  // The bytes the latest connection still held unsent when it ended because its host had
  // stopped reading; 0 when it ended in any other way, or has not ended.
  std::uint64_t UnsentWhenHostStoppedReading() const;

  // Reads at most BufferSize bytes: 1..BufferSize for bytes read, 0 when the host has closed and
  // nothing is left, -1 on failure with LastError set (10035: nothing to read now). Never raises.
  std::int32_t Receive(void* Buffer, std::int32_t BufferSize);

  std::int32_t LastError() const;

  // The address the current (or latest) connect attempt goes to and the port number, in numbers
  // ("10.0.0.7", "fe80::1%eth0"; 23); empty and 0 before any.
  std::string ResolvedAddress() const;
  std::uint16_t ResolvedPort() const;

  // Stop and restart the socket's notifications.
  void Pause();
  void Resume();

  TSessionConnected OnSessionConnected;
  // An attempt failed with Error and the next of the host's addresses is being tried: its
  // ResolvedAddress() is already the new one.
  TTryingNextAddress OnTryingNextAddress;
  TDataAvailable OnDataAvailable;
  TSessionClosed OnSessionClosed;
  TLookupDone OnLookupDone;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
