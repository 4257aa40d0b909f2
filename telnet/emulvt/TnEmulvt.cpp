#include "TnEmulvt.h"

#include <utility>

#include "Beep.h"
#include "TelnetCodes.h"

namespace {
// ASCII lower-case letters differ from their capitals in this one bit.
constexpr char kLowerCaseBit = 0x20;
}  // namespace

TTnEmulVT::TTnEmulVT(TComponent* AOwner) : TEmulVT(AOwner) {
  tnCnx_ = new TTnCnx(this);
  tnCnx_->OnDataAvailable = [this](TTnCnx* Sender, const char* Buffer, std::int32_t Len) {
    TnCnxDataAvailable(Sender, Buffer, Len);
  };
  tnCnx_->OnSessionClosed = [this](TTnCnx* Sender, std::uint16_t Code) {
    TnCnxSessionClosed(Sender, Code);
  };
  tnCnx_->OnSessionConnected = [this](TTnCnx* Sender, std::uint16_t Code) {
    TnCnxSessionConnected(Sender, Code);
  };
  tnCnx_->OnTryingNextAddress = [this](TTnCnx*, std::uint16_t) {
    RaiseEvent(OnTryingNextAddress, this);
  };
  tnCnx_->OnSendLoc = [this](TComponent* Sender) { TnCnxSendLoc(Sender); };
  tnCnx_->OnTermType = [this](TComponent* Sender) { TnCnxTermType(Sender); };
  tnCnx_->OnLocalEcho = [this](TComponent* Sender) { TnCnxLocalEcho(Sender); };
  // The terminal's own echo stays off for good: ours replaces it.
  TEmulVT::SetLocalEcho(false);
}

TTnEmulVT::~TTnEmulVT() {
  // The engine (and its socket) goes before the screen it reports to.
  delete tnCnx_;
}

void TTnEmulVT::Connect() {
  if (hostName_.empty()) {
    return;
  }
  Clear();
  tnCnx_->SetPort(port_);
  tnCnx_->SetHost(hostName_);
  tnCnx_->Connect();
  Display("Connecting to '" + hostName_ + "'\r\n");
  // Keys typed from now on go to the host.
  if (TForm* form = GetParentForm(this)) {
    form->SetActiveControl(this);
  }
}

void TTnEmulVT::RequestLocalEcho(bool Value) {
  if (Value) {
    tnCnx_->DontOption(telnet::ECHO);
  } else {
    tnCnx_->DoOption(telnet::ECHO);
  }
}

void TTnEmulVT::Display(const std::string& Str) {
  WriteStr(Str);
  Repaint();
}

void TTnEmulVT::TriggerDataAvailable(const char* Buffer, std::int32_t Len) {
  std::int32_t len = Len;  // the handler gets a copy it may change freely
  RaiseEvent(OnDataAvailable, this, Buffer, len);
}

void TTnEmulVT::TnCnxDataAvailable(TTnCnx* /*Sender*/, const char* Buffer, std::int32_t Len) {
  // The owner sees each block before the screen does; an error it raises passes on to the engine
  // and the block is not written.
  TriggerDataAvailable(Buffer, Len);
  if (Len <= 0) {
    return;
  }
  try {
    WriteBuffer(Buffer, Len);
  } catch (...) {
    // A screen that cannot take a byte loses the rest of this block, nothing more.
  }
  UpdateScreen();
}

void TTnEmulVT::TnCnxSessionConnected(TTnCnx* /*Sender*/, std::uint16_t Code) {
  if (Code == 0) {
    Display("Connected\r\n");
  } else {
    Display(ConnectionFailedText(Code) + "\r\n");
    MessageBeep(MB_ICONINFORMATION);
  }
  error_ = Code;
  RaiseEvent(OnSessionConnected, this);
}

void TTnEmulVT::TnCnxSessionClosed(TTnCnx* /*Sender*/, std::uint16_t Code) {
  Display("\r\n*** Server has closed ***\r\n");
  MessageBeep(MB_ICONINFORMATION);
  error_ = Code;
  RaiseEvent(OnSessionClosed, this);
}

void TTnEmulVT::TnCnxSendLoc(TComponent* /*Sender*/) {
  RaiseEvent(OnSendLoc, this);
}
void TTnEmulVT::TnCnxTermType(TComponent* /*Sender*/) {
  RaiseEvent(OnTermType, this);
}
void TTnEmulVT::TnCnxLocalEcho(TComponent* /*Sender*/) {
  RaiseEvent(OnLocalEcho, this);
}

void TTnEmulVT::KeyPress(char& Key) {
  // The terminal's own handling first: translation, then its OnKeyPress.
  TEmulVT::KeyPress(Key);
  if (upperLock_ && Key >= 'a' && Key <= 'z') {
    Key = static_cast<char>(Key & ~kLowerCaseBit);
  }
  if (Key == 0) {
    return;
  }
  try {
    if (localEcho_) {
      WriteChar(Key);
    }
    SendTyped(&Key, 1);
  } catch (...) {
    // Typing is never an error the operator has to acknowledge: a key that cannot go out is lost.
  }
}

void TTnEmulVT::DoKeyBuffer(const char* Buffer, std::int32_t Len) {
  try {
    if (localEcho_) {
      WriteBuffer(Buffer, Len);
    }
    SendTyped(Buffer, Len);
  } catch (...) {
    // As for a typed character.
  }
}

// Keys typed while no session is up are dropped here rather than handed to the socket: a send on a
// socket that is still connecting closes it, so a key pressed just after RUN would silently kill
// the connection the run is waiting for.
void TTnEmulVT::SendTyped(const char* Bytes, std::int32_t Len) {
  if (tnCnx_->IsConnected()) {
    tnCnx_->Send(Bytes, Len);
  }
}
