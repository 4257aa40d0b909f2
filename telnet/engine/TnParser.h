#pragma once
// TTnParser: the receive side of the telnet protocol as a state machine. It splits the incoming
// bytes into data runs, option negotiation, sub-negotiation, end-of-record marks and trace lines,
// and hands each to its sink in the order the bytes arrived. It sends nothing itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Generation.h"

class TTnParser {
 public:
  class TSink {
   public:
    // A run of data bytes, in order. The pointer is valid only during the call.
    virtual void Data(const char* Bytes, std::int32_t Len) = 0;
    virtual void EndOfRecord() = 0;
    // IAC <Verb> <Option> with Verb one of WILL, WONT, DO, DONT.
    virtual void NegociateOption(std::uint8_t Verb, std::uint8_t Option) = 0;
    // The bytes collected between IAC SB and the first SE (the IAC before SE included).
    virtual void NegociateSubOption(const std::string& Bytes) = 0;
    // One line of the diagnostic trace, ending in CR LF. The text is valid only during the call.
    virtual void Trace(std::string_view Message) = 0;

   protected:
    ~TSink() = default;
  };

  // Only the first two bytes of a sub-negotiation are ever read; a host that opens one and never
  // ends it must not make us hold its bytes without bound.
  static constexpr std::size_t kMaxSubNegotiation = 4096;

  // Back to plain data, forgetting any command that was cut off. Called from inside a sink call,
  // it also ends the Parse in progress: the rest of its bytes belong to a session that is over.
  void Reset();

  // Parses Len bytes. The state carries over to the next call, so a command may be split between
  // calls. If the sink throws, parsing stops there and the state stays consistent.
  void Parse(const char* Bytes, std::int32_t Len, TSink& Sink);

 private:
  enum class TState {
    Data,            // plain data
    IacSeen,         // the previous byte was IAC, outside a sub-negotiation
    VerbPending,     // IAC WILL/WONT/DO/DONT seen; the option byte comes next
    SubNegotiation,  // collecting bytes after IAC SB until the first SE
  };

  // Watch tells them whether a sink call of theirs reset the parser, which ends the Parse.
  std::int32_t ParseData(const char* Bytes, std::int32_t Len, TSink& Sink,
                         const TGeneration::TWatch& Watch);
  void ParseCommand(std::uint8_t Code, TSink& Sink, const TGeneration::TWatch& Watch);
  std::int32_t DeliverDataRun(const char* Bytes, std::int32_t Len, std::int32_t Known, TSink& Sink);
  void ParseSubNegotiation(std::uint8_t Byte, TSink& Sink);

  TState state_ = TState::Data;
  std::uint8_t pendingVerb_ = 0;
  std::string subNegotiation_;
  TGeneration resets_;  // lets a Parse see that a sink call reset the parser
};
