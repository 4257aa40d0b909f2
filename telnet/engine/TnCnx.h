#pragma once
// TTnCnx: the telnet protocol engine. It owns one TCP connection (a TWSocket) and the session's
// protocol (TTnProtocol), sends each of the protocol's replies through the socket as its own send,
// and hands the data bytes left after the telnet commands upward in blocks.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Component.h"
#include "Generation.h"
#include "TnProtocol.h"
#include "WSocket.h"

// The service a session connects to unless told another: the telnet port.
inline constexpr char kTelnetService[] = "telnet";

// How a failed connection attempt is told to the operator: "Connection failed: " and the error's
// description.
std::string ConnectionFailedText(std::uint16_t Error);

class TTnCnx : public TComponent {
 public:
  using TTnSessionConnected = std::function<void(TTnCnx* Sender, std::uint16_t Error)>;
  using TTnTryingNextAddress = std::function<void(TTnCnx* Sender, std::uint16_t Error)>;
  using TTnSessionClosed = std::function<void(TTnCnx* Sender, std::uint16_t Error)>;
  using TTnLookupDone = std::function<void(TTnCnx* Sender, std::uint16_t Error)>;
  // A data block: Len bytes at Buffer, followed by one 0 byte that Len does not count. The block
  // is valid only during the call.
  using TTnDataAvailable =
      std::function<void(TTnCnx* Sender, const char* Buffer, std::int32_t Len)>;
  using TTnDisplay = std::function<void(TTnCnx* Sender, const std::string& Str)>;

  // Bytes buffered before a block is delivered without waiting for the end of a notification.
  static constexpr std::int32_t kReceiveBufferSize = 2049;
  // Bytes read from the socket in one notification.
  static constexpr std::int32_t kReadSize = 2048;

  explicit TTnCnx(TComponent* AOwner);
  ~TTnCnx() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  const std::string& Port() const { return port_; }
  void SetPort(const std::string& Value) { port_ = Value; }
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& Value) { host_ = Value; }
  const std::string& Location() const { return protocol_.Location(); }
  void SetLocation(const std::string& Value) { protocol_.SetLocation(Value); }
  const std::string& TermType() const { return protocol_.TermType(); }
  void SetTermType(const std::string& Value) { protocol_.SetTermType(Value); }
  bool LocalEcho() const { return protocol_.LocalEcho(); }
  void SetLocalEcho(bool Value) { protocol_.SetLocalEcho(Value); }

  // Closes a socket that is not closed, then starts an asynchronous connect to Host on Port.
  void Connect();
  // The socket's background lookup of a host name (see TWSocket::SetLookupInBackground): Connect
  // returns at once, and OnLookupDone says when the connect has started, or why it could not.
  void SetLookupInBackground(bool Value) {
    if (socket_ != nullptr) {
      socket_->SetLookupInBackground(Value);
    }
  }
  bool LookingUp() const { return socket_ != nullptr && socket_->LookingUp(); }
  std::string LookupFailure() const { return socket_ != nullptr ? socket_->LookupFailure() : ""; }
  bool IsConnected() const;
  TSocketState GetState() const;
  // What the latest Connect resolved Host and Port to, in numbers: the address of the attempt
  // under way (or the latest).
  std::string PeerAddress() const { return socket_ != nullptr ? socket_->ResolvedAddress() : ""; }
  std::uint16_t PeerPort() const { return socket_ != nullptr ? socket_->ResolvedPort() : 0; }
  void Close();
  // Leaves the session with the end of the stream instead of a reset (see TWSocket).
  void CloseGracefully();
  // The bytes the session held unsent when it ended because the host had stopped reading them.
  std::uint64_t UnsentWhenHostStoppedReading() const {
    return socket_ != nullptr ? socket_->UnsentWhenHostStoppedReading() : 0;
  }
  void Pause();
  void Resume();

  // The bytes go to the host unchanged (a 255 is not doubled). Return -1 without a socket.
  std::int32_t Send(const char* Data, std::int32_t Len);
  std::int32_t SendStr(const std::string& Str);

  // Sends IAC <Verb> <Option> in one socket send.
  void Answer(std::uint8_t Verb, std::uint8_t Option);
  void WillOption(std::uint8_t Option);
  void WontOption(std::uint8_t Option);
  void DoOption(std::uint8_t Option);
  void DontOption(std::uint8_t Option);

  // Fires OnDisplay if it is assigned.
  void Display(const std::string& Str);

  // Sends the session's protocol trace to Sink, a line at a time, instead of the debug output; at
  // most MaxLinesPerSession lines of a session, and then one that counts the rest (see TTnTrace).
  void SetTraceSink(TTnTrace::TSink Sink, std::uint32_t MaxLinesPerSession) {
    protocol_.SetTraceSink(std::move(Sink), MaxLinesPerSession);
  }

  // The receive path after a socket read: parses the bytes, answers negotiation, buffers the
  // data and delivers it as one block. The socket's data notification calls it; benchmarks and
  // fuzz targets drive it directly.
  void ProcessReceived(const char* Data, std::int32_t Len);

  // Handlers may close or reconnect the engine: a session that ends inside one of them takes its
  // undelivered bytes with it. They must not free the engine, which goes on with the notification
  // they interrupted once they return.
  TTnSessionConnected OnSessionConnected;
  // The socket's: an attempt failed with Error and the host's next address is being tried.
  TTnTryingNextAddress OnTryingNextAddress;
  TTnSessionClosed OnSessionClosed;
  // The socket's: the background lookup ended, with 0 once the connect is under way.
  TTnLookupDone OnLookupDone;
  TTnDataAvailable OnDataAvailable;
  TTnDisplay OnDisplay;
  TNotifyEvent OnEndOfRecord;
  TNotifyEvent OnSendLoc;
  TNotifyEvent OnTermType;
  TNotifyEvent OnLocalEcho;

 private:
  void SocketSessionConnected(TWSocket* Sender, std::uint16_t Error);
  void SocketDataAvailable(TWSocket* Sender, std::uint16_t Error);
  void SocketSessionClosed(TWSocket* Sender, std::uint16_t Error);

  void AddChars(const char* Bytes, std::int32_t Len);
  void FlushBuffer();
  void EndSessionInput();

  TWSocket* socket_ = nullptr;
  std::string port_ = "23";
  std::string host_;
  char buffer_[kReceiveBufferSize] = {};
  std::int32_t bufferCount_ = 0;
  TGeneration sessions_;  // advanced by EndSessionInput, so a loop can see the session end
  TTnProtocol protocol_;
};
