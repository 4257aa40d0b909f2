#include "TnParser.h"

#include <cstdio>
#include <utility>

#include "ByteScan.h"
#include "TelnetCodes.h"

namespace {

// Bytes that interrupt a run of plain data: IAC starts a command, and the bare command codes
// IP to EL are traced by name (they stay in the data).
inline bool BreaksDataRun(std::uint8_t Byte) {
  return Byte >= telnet::IP && (Byte <= telnet::EL || Byte == telnet::IAC);
}

// The length of the run of plain data at the start of Bytes. Plain text is scanned eight bytes at
// a time: a word can hold a byte that breaks a run only if one of its bytes is IP (0xF4) or above.
std::int32_t DataRunLength(const char* Bytes, std::int32_t Len) {
  const auto* first = reinterpret_cast<const unsigned char*>(Bytes);
  const unsigned char* end = bytescan::FindFirst(
      first, first + Len, [](std::uint64_t Word) { return bytescan::AnyAtLeast(Word, telnet::IP); },
      [](unsigned char Byte) { return BreaksDataRun(Byte); });
  return static_cast<std::int32_t>(end - first);
}

std::string_view BareCommandTrace(std::uint8_t Byte) {
  using namespace std::string_view_literals;
  switch (Byte) {
    case telnet::IP:
      return "TNCH_IP\r\n"sv;
    case telnet::AO:
      return "TNCH_AO\r\n"sv;
    case telnet::AYT:
      return "TNCH_AYT\r\n"sv;
    case telnet::EC:
      return "TNCH_EC\r\n"sv;
    case telnet::EL:
      return "TNCH_EL\r\n"sv;
    default:
      return {};
  }
}

// "Unknown F1 '<byte>'\r\n". The trace takes zero-terminated strings, so a command byte 0 ends
// the message right after the opening apostrophe.
std::string UnknownCommandTrace(std::uint8_t Code) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", Code);
  std::string message = std::string("Unknown ") + hex + " '";
  if (Code == 0) {
    return message;
  }
  message += static_cast<char>(Code);
  message += "'\r\n";
  return message;
}

}  // namespace

void TTnParser::Reset() {
  state_ = TState::Data;
  pendingVerb_ = 0;
  subNegotiation_.clear();
  resets_.Advance();
}

void TTnParser::Parse(const char* Bytes, std::int32_t Len, TSink& Sink) {
  const TGeneration::TWatch watch = resets_.Watch();
  std::int32_t i = 0;
  while (i < Len && watch.Unchanged()) {
    const auto byte = static_cast<std::uint8_t>(Bytes[i]);
    switch (state_) {
      case TState::Data:
        i += ParseData(Bytes + i, Len - i, Sink, watch);
        continue;
      case TState::IacSeen:
        if (byte == telnet::IAC) {
          // IAC IAC is one data byte 255: the first byte of the data run that follows.
          state_ = TState::Data;
          i += DeliverDataRun(Bytes + i, Len - i, 1, Sink);
          continue;
        }
        ParseCommand(byte, Sink, watch);
        break;
      case TState::VerbPending: {
        // Whatever the byte, it is the option of the pending verb.
        const std::uint8_t verb = std::exchange(pendingVerb_, 0);
        state_ = TState::Data;
        Sink.NegociateOption(verb, byte);
        break;
      }
      case TState::SubNegotiation:
        ParseSubNegotiation(byte, Sink);
        break;
    }
    ++i;
  }
}

// Handles the plain data at the start of Bytes up to the next IAC. Returns how many bytes it
// consumed (at least one).
std::int32_t TTnParser::ParseData(const char* Bytes, std::int32_t Len, TSink& Sink,
                                  const TGeneration::TWatch& Watch) {
  const auto byte = static_cast<std::uint8_t>(Bytes[0]);
  if (byte == telnet::IAC) {
    state_ = TState::IacSeen;
    return 1;
  }
  if (!BreaksDataRun(byte)) {
    return DeliverDataRun(Bytes, Len, 0, Sink);
  }
  // A bare IP, AO, AYT, EC or EL outside a command: traced, and kept as data, the first byte of
  // the data run that follows.
  Sink.Trace(BareCommandTrace(byte));
  if (!Watch.Unchanged()) {
    return 1;
  }
  return DeliverDataRun(Bytes, Len, 1, Sink);
}

// Hands on the run of data at the start of Bytes, whose first Known bytes are data whatever
// their value. Returns its length.
std::int32_t TTnParser::DeliverDataRun(const char* Bytes, std::int32_t Len, std::int32_t Known,
                                       TSink& Sink) {
  const std::int32_t run = Known + DataRunLength(Bytes + Known, Len - Known);
  Sink.Data(Bytes, run);
  return run;
}

void TTnParser::ParseCommand(std::uint8_t Code, TSink& Sink, const TGeneration::TWatch& Watch) {
  state_ = TState::Data;
  switch (Code) {
    case telnet::EOR:
      Sink.Trace("TNCH_EOR\r\n");
      if (Watch.Unchanged()) {
        Sink.EndOfRecord();
      }
      return;
    case telnet::SB:
      state_ = TState::SubNegotiation;
      subNegotiation_.clear();
      return;
    case telnet::WILL:
    case telnet::WONT:
    case telnet::DO:
    case telnet::DONT:
      state_ = TState::VerbPending;
      pendingVerb_ = Code;
      return;
    default:
      // NOP, DM, BRK, GA, IP..EL after IAC and anything else: traced and dropped, no reply.
      Sink.Trace(UnknownCommandTrace(Code));
      return;
  }
}

void TTnParser::ParseSubNegotiation(std::uint8_t Byte, TSink& Sink) {
  // The first SE ends the sub-negotiation, whether an IAC precedes it or not; any other byte,
  // IAC included, is collected.
  if (Byte == telnet::SE) {
    state_ = TState::Data;
    const std::string collected = std::exchange(subNegotiation_, std::string());
    Sink.NegociateSubOption(collected);
    return;
  }
  if (subNegotiation_.size() < kMaxSubNegotiation) {
    subNegotiation_ += static_cast<char>(Byte);
  }
}
