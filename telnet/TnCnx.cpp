#include "TnCnx.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "System.h"
#include "TelnetCodes.h"
#include "WSocketErrors.h"

namespace {

// The reply to a negotiation request: the verb we answer with, or none.
enum class TReply : std::uint8_t {
  None = 0,
  Will = telnet::WILL,
  Wont = telnet::WONT,
  Do = telnet::DO,
  Dont = telnet::DONT
};

// Our fixed option policy, one row per option we know. The reply depends only on the verb and the
// option, never on earlier negotiation, so a repeated request gets the same answer.
struct TOptionPolicy {
  std::uint8_t option;
  TReply onWill, onWont, onDo, onDont;
};

constexpr std::array<TOptionPolicy, 6> kOptionPolicies{{
    // We let the host send binary, echo and suppress go-ahead; we never offer them ourselves.
    {telnet::TRANSMIT_BINARY, TReply::Do, TReply::None, TReply::None, TReply::None},
    {telnet::ECHO, TReply::Do, TReply::None, TReply::None, TReply::None},
    {telnet::SUPPRESS_GO_AHEAD, TReply::Do, TReply::None, TReply::None, TReply::None},
    // We agree to send our location, terminal type and end-of-record marks when asked.
    {telnet::SEND_LOCATION, TReply::None, TReply::None, TReply::Will, TReply::None},
    {telnet::TERMINAL_TYPE, TReply::None, TReply::None, TReply::Will, TReply::None},
    {telnet::END_OF_RECORD, TReply::None, TReply::None, TReply::Will, TReply::None},
}};

// Any other option: refuse the host's offer, and refuse (or confirm refusing) anything asked of us.
constexpr TOptionPolicy kUnknownOptionPolicy{0, TReply::Dont, TReply::Wont, TReply::Wont,
                                             TReply::Wont};

const TOptionPolicy& PolicyFor(std::uint8_t Option) {
  for (const auto& policy : kOptionPolicies) {
    if (policy.option == Option) {
      return policy;
    }
  }
  return kUnknownOptionPolicy;
}

TReply ReplyTo(std::uint8_t Verb, std::uint8_t Option) {
  const TOptionPolicy& policy = PolicyFor(Option);
  switch (Verb) {
    case telnet::WILL:
      return policy.onWill;
    case telnet::WONT:
      return policy.onWont;
    case telnet::DO:
      return policy.onDo;
    default:
      return policy.onDont;
  }
}

// The trace counter counts lines for the whole program, whichever engine writes them. Unsigned,
// so that a host sending bare IP bytes for hours wraps it instead of overflowing it.
std::uint32_t traceCounter = 0;

}  // namespace

TTnCnx::TTnCnx(TComponent* AOwner) : TComponent(AOwner) {
  socket_ = new TWSocket(this);
  socket_->OnSessionConnected = [this](TWSocket* Sender, std::uint16_t Error) {
    SocketSessionConnected(Sender, Error);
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
  if (socket_ == nullptr) {
    return;
  }
  const char reply[] = {static_cast<char>(telnet::IAC), static_cast<char>(Verb),
                        static_cast<char>(Option)};
  socket_->Send(reply, sizeof reply);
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
  parser_.Reset();
  ++sessions_;
  FlushBuffer();
}

void TTnCnx::ProcessReceived(const char* Data, std::int32_t Len) {
  parser_.Parse(Data, Len, *this);
  FlushBuffer();
}

void TTnCnx::Data(const char* Bytes, std::int32_t Len) {
  AddChars(Bytes, Len);
}

void TTnCnx::EndOfRecord() {
  RaiseEvent(OnEndOfRecord, this);
}

void TTnCnx::NegociateOption(std::uint8_t Verb, std::uint8_t Option) {
  const TReply reply = ReplyTo(Verb, Option);
  if (reply != TReply::None) {
    Answer(static_cast<std::uint8_t>(reply), Option);
  }
  switch (Option) {
    case telnet::ECHO:
      // The host echoing (WILL) means we must not; its refusal (WONT) means we should.
      if (Verb == telnet::WILL) {
        localEcho_ = false;
      } else if (Verb == telnet::WONT) {
        localEcho_ = true;
      }
      RaiseEvent(OnLocalEcho, this);
      break;
    case telnet::SEND_LOCATION:
      if (Verb == telnet::DO) {
        // The handler may still change the location before it goes out.
        RaiseEvent(OnSendLoc, this);
        // SEND-LOCATION carries the text straight after the option code, without IS.
        SendSubNegotiation(telnet::SEND_LOCATION, location_);
      }
      break;
    default:
      break;
  }
}

void TTnCnx::NegociateSubOption(const std::string& Bytes) {
  const bool terminalTypeSend = Bytes.size() >= 2 &&
                                static_cast<std::uint8_t>(Bytes[0]) == telnet::TERMINAL_TYPE &&
                                static_cast<std::uint8_t>(Bytes[1]) == telnet::SEND;
  if (!terminalTypeSend) {
    return;
  }
  // The handler may still change the terminal type before it goes out.
  RaiseEvent(OnTermType, this);
  SendSubNegotiation(telnet::TERMINAL_TYPE,
                     std::string(1, static_cast<char>(telnet::IS)) + termType_);
}

void TTnCnx::SendSubNegotiation(std::uint8_t Option, const std::string& Payload) {
  if (socket_ == nullptr) {
    return;
  }
  // IAC SB <option> <payload> IAC SE, as one send; a 255 in the payload goes out as it is.
  std::string message;
  message.reserve(Payload.size() + 5);
  message += static_cast<char>(telnet::IAC);
  message += static_cast<char>(telnet::SB);
  message += static_cast<char>(Option);
  message += Payload;
  message += static_cast<char>(telnet::IAC);
  message += static_cast<char>(telnet::SE);
  socket_->Send(message.data(), static_cast<std::int32_t>(message.size()));
}

void TTnCnx::Trace(const std::string& Message) {
  ++traceCounter;
  char counter[16];
  std::snprintf(counter, sizeof counter, "%04X ", static_cast<unsigned>(traceCounter));
  OutputDebugString(counter);
  OutputDebugString(Message);
}

void TTnCnx::AddChars(const char* Bytes, std::int32_t Len) {
  // A delivery in between may end the session; the rest of the run is then the old session's.
  const std::uint32_t session = sessions_;
  while (Len > 0 && sessions_ == session) {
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
