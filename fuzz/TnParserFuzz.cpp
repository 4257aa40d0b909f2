// Fuzz target for the telnet receive parser.
//
// The first input byte chooses a split position; the rest is the byte stream. Parsing the stream
// whole and parsing it in two pieces must give the same events, because a command split between
// two socket reads must be handled as if its bytes had come together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "TnParser.h"

namespace {

class TRecordingSink : public TTnParser::TSink {
 public:
  std::string events;

  void Data(const char* Bytes, std::int32_t Len) override {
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

  std::string Finish() {
    Event("");
    return events;
  }

 private:
  void Event(const std::string& Name) {
    if (!data_.empty()) {
      events += "DATA " + data_ + '\n';
      data_.clear();
    }
    events += Name + '\n';
  }
  std::string data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const char*>(Data + 1);
  const auto len = static_cast<std::int32_t>(Size - 1);
  const std::int32_t split = len == 0 ? 0 : Data[0] % (len + 1);

  TTnParser whole;
  TRecordingSink wholeSink;
  whole.Parse(bytes, len, wholeSink);

  TTnParser pieces;
  TRecordingSink piecesSink;
  pieces.Parse(bytes, split, piecesSink);
  pieces.Parse(bytes + split, len - split, piecesSink);

  if (wholeSink.Finish() != piecesSink.Finish()) {
    std::abort();
  }
  return 0;
}
