#pragma once
// TTnEmulVT: the control through which a window talks to a telnet host. It joins the telnet
// engine (which it creates and owns) and a terminal screen (which it inherits): received data goes
// first to the owner's OnDataAvailable handler and then to the screen; the session's progress is
// written to the screen as short messages, with the information beep when a connection attempt
// fails or the session closes; keys typed into the control go to the host.

#include <cstdint>
#include <functional>
#include <string>

#include "Emulvt.h"
#include "TnCnx.h"

class TTnEmulVT;

// A received data block: Len bytes at Buffer (followed by a 0 byte that Len does not count),
// valid only during the call. Len is a copy: changing it changes nothing for the component.
using TTnEmulVTDataAvailable =
    std::function<void(TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len)>;

class TTnEmulVT : public TEmulVT {
 public:
  explicit TTnEmulVT(TComponent* AOwner);
  ~TTnEmulVT() override;

  // Host to connect to, a name or a dotted address. It reaches the engine at the next Connect.
  const std::string& HostName() const { return hostName_; }
  void SetHostName(const std::string& Value) { hostName_ = Value; }
  // Service name or port number. It reaches the engine at the next Connect.
  const std::string& Port() const { return port_; }
  void SetPort(const std::string& Value) { port_ = Value; }
  // The text sent when the host asks for our location; it lives in the engine.
  const std::string& Location() const { return tnCnx_->Location(); }
  void SetLocation(const std::string& Value) { tnCnx_->SetLocation(Value); }
  // Typed characters are also written to our own screen before they are sent. This replaces the
  // terminal control's own echo, which stays off.
  bool LocalEcho() const { return localEcho_; }
  void SetLocalEcho(bool Value) { localEcho_ = Value; }
  // Typed letters a to z are sent as upper case.
  bool UpperLock() const { return upperLock_; }
  void SetUpperLock(bool Value) { upperLock_ = Value; }
  // The error code of the latest session-connected or session-closed report; 0 for success or an
  // orderly close.
  std::uint16_t Error() const { return error_; }
  void SetError(std::uint16_t Value) { error_ = Value; }
  // Kept for the window definition; nothing reads them.
  const std::string& IniFilename() const { return iniFilename_; }
  void SetIniFilename(const std::string& Value) { iniFilename_ = Value; }
  const std::string& SectionName() const { return sectionName_; }
  void SetSectionName(const std::string& Value) { sectionName_ = Value; }
  const std::string& KeyName() const { return keyName_; }
  void SetKeyName(const std::string& Value) { keyName_ = Value; }

  // Starts a connection to HostName on Port and takes the keyboard focus; the outcome arrives
  // later. With an empty HostName it does nothing at all. Errors of the engine pass through.
  void Connect();
  bool IsConnected() const { return tnCnx_->IsConnected(); }
  // What the latest Connect resolved HostName and Port to, in numbers: the address of the attempt
  // under way (or the latest).
  std::string PeerAddress() const { return tnCnx_->PeerAddress(); }
  std::uint16_t PeerPort() const { return tnCnx_->PeerPort(); }
  std::int32_t SendStr(const std::string& Str) { return tnCnx_->SendStr(Str); }
  std::int32_t Send(const char* Data, std::int32_t Len) { return tnCnx_->Send(Data, Len); }
  void Disconnect() { tnCnx_->Close(); }
  std::uint64_t UnsentWhenHostStoppedReading() const {
    return tnCnx_->UnsentWhenHostStoppedReading();
  }
  // True asks the host to stop echoing (IAC DONT ECHO); false asks it to echo (IAC DO ECHO).
  void RequestLocalEcho(bool Value);
  // The engine's view: false once the host agreed to echo, true once it refused.
  bool GetLocalEcho() const { return tnCnx_->LocalEcho(); }
  // Writes the text to the screen and redraws the whole control.
  void Display(const std::string& Str);

  // Handlers may connect or disconnect, but must not free the component: it goes on with the
  // block or report they were called for once they return.
  TTnEmulVTDataAvailable OnDataAvailable;
  TNotifyEvent OnSessionConnected;
  // A connection attempt failed and the next of the host's addresses (PeerAddress) is being tried.
  TNotifyEvent OnTryingNextAddress;
  TNotifyEvent OnSessionClosed;
  TNotifyEvent OnSendLoc;
  TNotifyEvent OnTermType;
  TNotifyEvent OnLocalEcho;
  // The engine's own end-of-record event: its handler receives the engine as Sender.
  const TNotifyEvent& OnEndOfRecord() const { return tnCnx_->OnEndOfRecord; }
  void SetOnEndOfRecord(TNotifyEvent Handler) { tnCnx_->OnEndOfRecord = std::move(Handler); }

 protected:
  virtual void TriggerDataAvailable(const char* Buffer, std::int32_t Len);
  void KeyPress(char& Key) override;
  void DoKeyBuffer(const char* Buffer, std::int32_t Len) override;

 private:
  void SendTyped(const char* Bytes, std::int32_t Len);
  void TnCnxDataAvailable(TTnCnx* Sender, const char* Buffer, std::int32_t Len);
  void TnCnxSessionConnected(TTnCnx* Sender, std::uint16_t Error);
  void TnCnxSessionClosed(TTnCnx* Sender, std::uint16_t Error);
  void TnCnxSendLoc(TComponent* Sender);
  void TnCnxTermType(TComponent* Sender);
  void TnCnxLocalEcho(TComponent* Sender);

  TTnCnx* tnCnx_ = nullptr;
  std::string hostName_;
  std::string port_ = kTelnetService;
  bool localEcho_ = false;
  bool upperLock_ = false;
  std::uint16_t error_ = 0;
  std::string iniFilename_ = "TNEMULVT.INI";
  std::string sectionName_ = "Windows";
  std::string keyName_ = "TnEmulVT";
};
