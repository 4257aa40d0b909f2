#include "TnProtocol.h"

#include <array>
#include <utility>

#include "Component.h"
#include "TelnetCodes.h"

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
// option; whether a request is answered at all depends on the request before it.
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

}  // namespace

void TTnProtocol::Receive(const char* Bytes, std::int32_t Len) {
  parser_.Parse(Bytes, Len, *this);
}

void TTnProtocol::EndSession() {
  parser_.Reset();
  previousRequest_.fill(0);
  trace_.EndSession();
}

void TTnProtocol::Data(const char* Bytes, std::int32_t Len) {
  // The hot path of plain text: called straight, not through a copy as the other events are.
  if (OnData) {
    OnData(Bytes, Len);
  }
}

void TTnProtocol::EndOfRecord() {
  Raise(OnEndOfRecord);
}

void TTnProtocol::NegociateOption(std::uint8_t Verb, std::uint8_t Option) {
  if (RepeatsPreviousRequest(Verb, Option)) {
    return;
  }
  const TReply reply = ReplyTo(Verb, Option);
  if (reply != TReply::None) {
    Send(OptionCommand(static_cast<std::uint8_t>(reply), Option));
  }
  ApplyOptionEffect(Verb, Option);
}

// Remembers the request, and tells whether it is the same as the one before it for this option.
bool TTnProtocol::RepeatsPreviousRequest(std::uint8_t Verb, std::uint8_t Option) {
  return std::exchange(previousRequest_[Option], Verb) == Verb;
}

// What a request changes beyond the reply, after the reply has gone out.
void TTnProtocol::ApplyOptionEffect(std::uint8_t Verb, std::uint8_t Option) {
  switch (Option) {
    case telnet::ECHO:
      // The host echoing (WILL) means we must not; its refusal (WONT) means we should.
      if (Verb == telnet::WILL) {
        localEcho_ = false;
      } else if (Verb == telnet::WONT) {
        localEcho_ = true;
      }
      Raise(OnLocalEcho);
      break;
    case telnet::SEND_LOCATION:
      if (Verb == telnet::DO) {
        Raise(OnSendLoc);
        // SEND-LOCATION carries the text straight after the option code, without IS.
        SendSubNegotiation(telnet::SEND_LOCATION, location_);
      }
      break;
    default:
      break;
  }
}

void TTnProtocol::NegociateSubOption(const std::string& Bytes) {
  const bool terminalTypeSend = Bytes.size() >= 2 &&
                                static_cast<std::uint8_t>(Bytes[0]) == telnet::TERMINAL_TYPE &&
                                static_cast<std::uint8_t>(Bytes[1]) == telnet::SEND;
  if (!terminalTypeSend) {
    return;
  }
  Raise(OnTermType);
  SendSubNegotiation(telnet::TERMINAL_TYPE,
                     std::string(1, static_cast<char>(telnet::IS)) + termType_);
}

void TTnProtocol::Trace(std::string_view Message) {
  trace_.Line(Message);
}

std::string TTnProtocol::OptionCommand(std::uint8_t Verb, std::uint8_t Option) {
  return {static_cast<char>(telnet::IAC), static_cast<char>(Verb), static_cast<char>(Option)};
}

void TTnProtocol::SendSubNegotiation(std::uint8_t Option, const std::string& Payload) {
  // IAC SB <option> <payload> IAC SE, as one message; a 255 in the payload goes out as it is.
  std::string message;
  message.reserve(Payload.size() + 5);
  message += static_cast<char>(telnet::IAC);
  message += static_cast<char>(telnet::SB);
  message += static_cast<char>(Option);
  message += Payload;
  message += static_cast<char>(telnet::IAC);
  message += static_cast<char>(telnet::SE);
  Send(message);
}

void TTnProtocol::Send(const std::string& Message) {
  trace_.Flush();
  RaiseEvent(OnSend, Message);
}

void TTnProtocol::Raise(const TTnEvent& Event) {
  trace_.Flush();
  RaiseEvent(Event);
}
