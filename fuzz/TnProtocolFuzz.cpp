// Fuzz target for the telnet protocol with its replies.
//
// The first two input bytes choose a split position; the rest is what the host sends. Received
// whole or in two reads, the stream must give the same replies (each one send, in order), the
// same events, the same trace lines in the same places among them, and the same data.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "System.h"
#include "TnProtocol.h"

namespace {

// A trace line starts with the program's line counter, which a second run continues; what must
// match is the rest.
std::string WithoutCounters(const std::string& Trace) {
  std::string out;
  std::size_t at = 0;
  while (at < Trace.size()) {
    std::size_t digits = at;
    while (digits < Trace.size() && std::isxdigit(static_cast<unsigned char>(Trace[digits])) &&
           !std::islower(static_cast<unsigned char>(Trace[digits]))) {
      ++digits;
    }
    const std::string_view rest = std::string_view(Trace).substr(digits);
    const bool counter = digits - at >= 4 && rest.size() > 1 && rest[0] == ' ' &&
                         (rest.substr(1, 5) == "TNCH_" || rest.substr(1, 8) == "Unknown " ||
                          rest.substr(1, 11) == "Trace limit");
    if (counter) {
      out += "# ";
      at = digits + 1;
    } else {
      out += Trace[at++];
    }
  }
  return out;
}

class TRecordedSession {
 public:
  TRecordedSession() {
    SetDebugOutputSink([this](const std::string& Text) { trace_ += Text; });
    protocol_.OnSend = [this](const std::string& Message) { Step("SEND " + Message); };
    protocol_.OnData = [this](const char* Bytes, std::int32_t Len) {
      data_.append(Bytes, static_cast<std::size_t>(Len));
    };
    protocol_.OnEndOfRecord = [this] { Step("EOR"); };
    protocol_.OnLocalEcho = [this] { Step(protocol_.LocalEcho() ? "ECHO on" : "ECHO off"); };
    protocol_.OnSendLoc = [this] { Step("SENDLOC"); };
    protocol_.OnTermType = [this] { Step("TTYPE"); };
  }
  ~TRecordedSession() { SetDebugOutputSink(nullptr); }

  void Receive(std::string_view Bytes) {
    protocol_.Receive(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    protocol_.FlushTrace();
  }

  // Ends the session, which writes the count of any trace lines held back.
  std::string Finish() {
    protocol_.EndSession();
    Step("END");
    return steps_;
  }

 private:
  // Data and trace gathered before a step are placed in front of it: a split may cut data runs
  // and trace writes differently, but not move them past a step.
  void Step(const std::string& Name) {
    if (!data_.empty()) {
      steps_ += "DATA " + data_ + '\n';
      data_.clear();
    }
    if (!trace_.empty()) {
      steps_ += "TRACE " + WithoutCounters(trace_) + '\n';
      trace_.clear();
    }
    steps_ += Name + '\n';
  }

  TTnProtocol protocol_;
  std::string steps_;
  std::string data_;
  std::string trace_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) {
    return 0;
  }
  const std::string_view stream(reinterpret_cast<const char*>(Data + 2), Size - 2);
  const std::size_t split = (Data[0] | std::size_t{Data[1]} << 8) % (stream.size() + 1);

  std::string whole;
  {
    TRecordedSession session;
    session.Receive(stream);
    whole = session.Finish();
  }
  std::string pieces;
  {
    TRecordedSession session;
    session.Receive(stream.substr(0, split));
    session.Receive(stream.substr(split));
    pieces = session.Finish();
  }
  if (whole != pieces) {
    std::abort();
  }
  return 0;
}
