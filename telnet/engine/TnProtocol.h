#pragma once
// TTnProtocol: the telnet protocol of one session, without a socket. It parses what the host sends,
// answers the host's option negotiation from a fixed table, answers TERMINAL-TYPE SEND and DO
// SEND-LOCATION, and hands on everything it produces through its events, in the order the bytes
// arrived: each reply to OnSend as one message, the data bytes to OnData, the protocol trace to its
// trace writer. Whoever owns it decides where the replies go: TTnCnx sends each one through its
// socket, a test or a fuzz target just records them.
//
// RFC 854 forbids acknowledging a request for the mode already in effect, because two parties that
// acknowledge each other's acknowledgements never stop. So within a session a request that repeats
// the previous request received for its option gets no reply and has no effect; the first request
// of each kind is answered from the table. Sub-negotiations are answered every time.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "TnParser.h"
#include "TnTrace.h"

// The location a session sends when the host asks for it (SEND-LOCATION), unless told another.
inline constexpr char kSessionLocation[] = "TNCNX";

class TTnProtocol : private TTnParser::TSink {
 public:
  // One reply, to go out to the host as one send.
  using TTnSend = std::function<void(const std::string& Message)>;
  // A run of data bytes, valid only during the call.
  using TTnData = std::function<void(const char* Bytes, std::int32_t Len)>;
  using TTnEvent = std::function<void()>;

  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& Value) { location_ = Value; }
  const std::string& TermType() const { return termType_; }
  void SetTermType(const std::string& Value) { termType_ = Value; }
  bool LocalEcho() const { return localEcho_; }
  void SetLocalEcho(bool Value) { localEcho_ = Value; }

  // IAC <Verb> <Option>: the message that answers or makes a negotiation request.
  static std::string OptionCommand(std::uint8_t Verb, std::uint8_t Option);

  // Parses Len bytes from the host. A command may be split between calls.
  void Receive(const char* Bytes, std::int32_t Len);
  // Forgets the session: a command cut off at its end, the requests it received, and its trace
  // count. Called from inside one of the events, it also ends the Receive in progress.
  void EndSession();
  // Writes the trace lines gathered so far.
  void FlushTrace() { trace_.Flush(); }
  // Where the trace goes instead of the debug output (see TTnTrace).
  void SetTraceSink(TTnTrace::TSink Sink, std::uint32_t MaxLinesPerSession) {
    trace_.SetSink(std::move(Sink), MaxLinesPerSession);
  }

  // The events may end the session (EndSession) but must not destroy the protocol.
  TTnSend OnSend;
  TTnData OnData;
  TTnEvent OnEndOfRecord;
  TTnEvent OnLocalEcho;
  // Fire before the location or terminal type goes out, so a handler may still change it.
  TTnEvent OnSendLoc;
  TTnEvent OnTermType;

 private:
  // TTnParser::TSink
  void Data(const char* Bytes, std::int32_t Len) override;
  void EndOfRecord() override;
  void NegociateOption(std::uint8_t Verb, std::uint8_t Option) override;
  void NegociateSubOption(const std::string& Bytes) override;
  void Trace(std::string_view Message) override;

  bool RepeatsPreviousRequest(std::uint8_t Verb, std::uint8_t Option);
  void ApplyOptionEffect(std::uint8_t Verb, std::uint8_t Option);
  void SendSubNegotiation(std::uint8_t Option, const std::string& Payload);
  // Each reply and event comes after the trace gathered so far, so the trace keeps its place
  // among them and among whatever a handler writes.
  void Send(const std::string& Message);
  void Raise(const TTnEvent& Event);

  std::string location_ = kSessionLocation;
  std::string termType_ = "VT100";
  bool localEcho_ = false;
  // The verb of the previous request received for each option in this session; 0 for none.
  std::array<std::uint8_t, 256> previousRequest_{};
  TTnParser parser_;
  TTnTrace trace_;
};
