// Fuzz target for the telnet receive parser.
//
// The first two input bytes choose a split position, the third the event at which the sink resets
// the parser (0: never); the rest is the byte stream. Properties:
// - Parsing the stream whole and in two pieces gives the same events: a command split between
//   two socket reads is handled as if its bytes had come together.
// - A Reset from inside the sink ends the Parse in progress: no event follows it in that call,
//   and the parser then reads the next piece as a new parser would.
// - A sub-negotiation holds at most the first kMaxSubNegotiation bytes (inputs may be longer:
//   scripts/fuzz.sh allows them).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "TnParser.h"

namespace {

class TRecordingSink : public TTnParser::TSink {
 public:
  explicit TRecordingSink(TTnParser* ResetAt = nullptr, int ResetEvent = 0)
      : parser_(ResetAt), resetEvent_(ResetEvent) {}

  void Data(const char* Bytes, std::int32_t Len) override {
    Check();
    // Data runs may be cut differently by a split; only the bytes and their place count.
    data_.append(Bytes, static_cast<std::size_t>(Len));
  }
  void EndOfRecord() override { Event("EOR"); }
  void NegociateOption(std::uint8_t Verb, std::uint8_t Option) override {
    Event("OPT " + std::to_string(Verb) + " " + std::to_string(Option));
  }
  void NegociateSubOption(const std::string& Bytes) override {
    if (Bytes.size() > TTnParser::kMaxSubNegotiation) {
      std::abort();  // the collected bytes must stay bounded
    }
    Event("SB " + Bytes);
  }
  void Trace(std::string_view Message) override { Event("TRACE " + std::string(Message)); }

  // A new Parse call starts: events may come again after a Reset in the previous one.
  void BeginParse() { resetDone_ = false; }
  // The events so far, with the data received since the last of them.
  std::string TakeEvents() {
    Event("");
    return std::exchange(events_, std::string());
  }
  int Resets() const { return resets_; }

 private:
  void Check() {
    if (resetDone_) {
      std::abort();  // an event after a Reset from inside the sink, in the same Parse
    }
  }
  // An event from the parser, or an empty name for the end of a run of events.
  void Event(const std::string& Name) {
    if (!Name.empty()) {
      Check();
    }
    if (!data_.empty()) {
      events_ += "DATA " + data_ + '\n';
      data_.clear();
    }
    events_ += Name + '\n';
    if (parser_ != nullptr && !Name.empty() && ++events_seen_ == resetEvent_) {
      parser_->Reset();
      resetDone_ = true;
      ++resets_;
    }
  }

  TTnParser* parser_;
  int resetEvent_;
  int events_seen_ = 0;
  bool resetDone_ = false;
  int resets_ = 0;
  std::string events_;
  std::string data_;
};

void Parse(TTnParser& Parser, std::string_view Bytes, TRecordingSink& Sink) {
  Sink.BeginParse();
  Parser.Parse(Bytes.data(), static_cast<std::int32_t>(Bytes.size()), Sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) {
    return 0;
  }
  const std::string_view stream(reinterpret_cast<const char*>(Data + 3), Size - 3);
  const std::size_t split = (Data[0] | std::size_t{Data[1]} << 8) % (stream.size() + 1);
  const int resetEvent = Data[2];

  TTnParser whole;
  TRecordingSink wholeSink;
  Parse(whole, stream, wholeSink);

  TTnParser pieces;
  TRecordingSink piecesSink;
  Parse(pieces, stream.substr(0, split), piecesSink);
  Parse(pieces, stream.substr(split), piecesSink);
  if (wholeSink.TakeEvents() != piecesSink.TakeEvents()) {
    std::abort();
  }

  if (resetEvent != 0) {
    // The sink resets the parser at its resetEvent-th event of the first piece; the second piece
    // is then read from plain data, exactly as a new parser reads it.
    TTnParser resetting;
    TRecordingSink resettingSink(&resetting, resetEvent);
    Parse(resetting, stream.substr(0, split), resettingSink);
    if (resettingSink.Resets() == 0) {
      return 0;
    }
    resettingSink.TakeEvents();
    Parse(resetting, stream.substr(split), resettingSink);
    TTnParser fresh;
    TRecordingSink freshSink;
    Parse(fresh, stream.substr(split), freshSink);
    if (resettingSink.TakeEvents() != freshSink.TakeEvents()) {
      std::abort();
    }
  }
  return 0;
}
