#include "TnCnx.h"

#include <cstring>
#include <memory>
#include <new>

#include "TelnetCodes.h"
#include "WSocketErrors.h"

TTnCnx::TTnCnx(TComponent* AOwner) : TComponent(AOwner) {
  protocol_.OnSend = [this](const std::string& Message) {
    if (socket_ != nullptr) {
      socket_->Send(Message.data(), static_cast<std::int32_t>(Message.size()));
    }
  };
  protocol_.OnData = [this](const char* Bytes, std::int32_t Len) { AddChars(Bytes, Len); };
  protocol_.OnEndOfRecord = [this] { RaiseEvent(OnEndOfRecord, this); };
  protocol_.OnLocalEcho = [this] { RaiseEvent(OnLocalEcho, this); };
  protocol_.OnSendLoc = [this] { RaiseEvent(OnSendLoc, this); };
  protocol_.OnTermType = [this] { RaiseEvent(OnTermType, this); };
  socket_ = new TWSocket(this);
  socket_->OnSessionConnected = [this](TWSocket* Sender, std::uint16_t Error) {
    SocketSessionConnected(Sender, Error);
  };
  socket_->OnTryingNextAddress = [this](TWSocket*, std::uint16_t Error) {
    RaiseEvent(OnTryingNextAddress, this, Error);
  };
  socket_->OnLookupDone = [this](TWSocket*, std::uint16_t Error) {
    RaiseEvent(OnLookupDone, this, Error);
  };
  socket_->OnDataAvailable = [this](TWSocket* Sender, std::uint16_t Error) {
    SocketDataAvailable(Sender, Error);
  };
  socket_->OnSessionClosed = [this](TWSocket* Sender, std::uint16_t Error) {
    SocketSessionClosed(Sender, Error);
  };
}

TTnCnx::~TTnCnx() {
  // Deleting the socket removes it from our components and clears socket_ through Notification.
  delete socket_;
}

void TTnCnx::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == socket_) {
    socket_ = nullptr;
  }
}

void TTnCnx::Connect() {
  if (socket_ == nullptr) {
    return;
  }
  EndSessionInput();
  if (socket_->State() != wsClosed) {
    socket_->Close();
  }
  socket_->SetProto("tcp");
  socket_->SetPort(port_);
  socket_->SetAddr(host_);
  socket_->Connect();
}

bool TTnCnx::IsConnected() const {
  return socket_ != nullptr && socket_->State() == wsConnected;
}

TSocketState TTnCnx::GetState() const {
  return socket_ == nullptr ? wsInvalidState : socket_->State();
}

void TTnCnx::Close() {
  if (socket_ != nullptr) {
    socket_->Close();
  }
}

void TTnCnx::CloseGracefully() {
  if (socket_ != nullptr) {
    socket_->CloseGracefully();
  }
}

void TTnCnx::Pause() {
  if (socket_ != nullptr) {
    socket_->Pause();
  }
}

void TTnCnx::Resume() {
  if (socket_ != nullptr) {
    socket_->Resume();
  }
}

std::int32_t TTnCnx::Send(const char* Data, std::int32_t Len) {
  if (socket_ == nullptr) {
    return -1;
  }
  return socket_->Send(Data, Len);
}

std::int32_t TTnCnx::SendStr(const std::string& Str) {
  return Send(Str.data(), static_cast<std::int32_t>(Str.size()));
}

void TTnCnx::Answer(std::uint8_t Verb, std::uint8_t Option) {
  if (socket_ != nullptr) {
    const std::string command = TTnProtocol::OptionCommand(Verb, Option);
    socket_->Send(command.data(), static_cast<std::int32_t>(command.size()));
  }
}

void TTnCnx::WillOption(std::uint8_t Option) {
  Answer(telnet::WILL, Option);
}
void TTnCnx::WontOption(std::uint8_t Option) {
  Answer(telnet::WONT, Option);
}
void TTnCnx::DoOption(std::uint8_t Option) {
  Answer(telnet::DO, Option);
}
void TTnCnx::DontOption(std::uint8_t Option) {
  Answer(telnet::DONT, Option);
}

void TTnCnx::Display(const std::string& Str) {
  RaiseEvent(OnDisplay, this, Str);
}

void TTnCnx::SocketSessionConnected(TWSocket* /*Sender*/, std::uint16_t Error) {
  RaiseEvent(OnSessionConnected, this, Error);
}

void TTnCnx::SocketSessionClosed(TWSocket* /*Sender*/, std::uint16_t Error) {
  EndSessionInput();
  if (socket_ != nullptr && socket_->State() != wsClosed) {
    socket_->Close();
  }
  RaiseEvent(OnSessionClosed, this, Error);
}

void TTnCnx::SocketDataAvailable(TWSocket* Sender, std::uint16_t /*Error*/) {
  char received[kReadSize];
  const std::int32_t count = Sender->Receive(received, kReadSize);
  if (count == 0) {
    Display("\r\n**** Remote has closed ****\r\n");
    return;
  }
  if (count < 0) {
    if (Sender->LastError() != wsa::kWouldBlock) {
      Display("\r\n**** ERROR: " + std::to_string(Sender->LastError()) + " ****\r\n");
    }
    return;
  }
  ProcessReceived(received, count);
}

// A session that ends or is replaced hands on the data it has received and takes the rest of its
// input with it: a command cut off at its end must not swallow the first bytes of the next
// session. It may end inside one of our own events (a handler closes or reconnects, or a reply
// fails to go out); the parse of that notification stops there, and what was parsed before that
// point is delivered first.
void TTnCnx::EndSessionInput() {
  protocol_.EndSession();
  sessions_.Advance();
  FlushBuffer();
}

void TTnCnx::ProcessReceived(const char* Data, std::int32_t Len) {
  protocol_.Receive(Data, Len);
  FlushBuffer();
  protocol_.FlushTrace();
}

void TTnCnx::AddChars(const char* Bytes, std::int32_t Len) {
  // The common case: the bytes fit without a delivery, so no handler runs.
  if (Len < kReceiveBufferSize - bufferCount_) {
    std::memcpy(buffer_ + bufferCount_, Bytes, static_cast<std::size_t>(Len));
    bufferCount_ += Len;
    return;
  }
  // A delivery in between may end the session; the rest of the run is then the old session's.
  const TGeneration::TWatch session = sessions_.Watch();
  while (Len > 0 && session.Unchanged()) {
    if (bufferCount_ == kReceiveBufferSize) {
      // Still full: the last delivery could not get memory. Nothing more fits.
      return;
    }
    const std::int32_t room = kReceiveBufferSize - bufferCount_;
    const std::int32_t take = Len < room ? Len : room;
    std::memcpy(buffer_ + bufferCount_, Bytes, static_cast<std::size_t>(take));
    bufferCount_ += take;
    Bytes += take;
    Len -= take;
    if (bufferCount_ == kReceiveBufferSize) {
      FlushBuffer();
    }
  }
}

void TTnCnx::FlushBuffer() {
  if (bufferCount_ == 0) {
    return;
  }
  // The trace of the bytes before this block goes out before the handler sees the block.
  protocol_.FlushTrace();
  if (!OnDataAvailable) {
    bufferCount_ = 0;
    return;
  }
  const std::int32_t len = bufferCount_;
  // Receivers go by the length, but the block ends with a 0 byte for those that look for one.
  std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<std::size_t>(len) + 1]);
  if (!block) {
    return;  // the bytes stay buffered for the next flush
  }
  std::memcpy(block.get(), buffer_, static_cast<std::size_t>(len));
  block[static_cast<std::size_t>(len)] = '\0';
  bufferCount_ = 0;
  RaiseEvent(OnDataAvailable, this, block.get(), len);
}

std::string ConnectionFailedText(std::uint16_t Error) {
  return "Connection failed: " + WSocketErrorDesc(Error);
}
