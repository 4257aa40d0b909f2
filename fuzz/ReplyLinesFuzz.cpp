// Fuzz target for the reply-line assembler.
//
// The first input byte chooses how the rest is cut into blocks, as socket reads would cut it. The
// lines completed, and the line still being assembled, must equal those of a byte-at-a-time model
// of the rules: a carriage return completes the line, a line feed is dropped, a character that
// would make the line longer than its maximum first completes it, and every byte outside printable
// ASCII shows as a blank.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReplyLines.h"

namespace {

struct TLines {
  std::vector<std::string> completed;
  std::string pending;
};

TLines Model(const std::string& Bytes) {
  TLines model;
  for (const char byte : Bytes) {
    if (byte == '\r') {
      model.completed.push_back(model.pending);
      model.pending.clear();
    } else if (byte != '\n') {
      if (model.pending.size() == static_cast<std::size_t>(TReplyLines::kMaxLineLength)) {
        model.completed.push_back(model.pending);
        model.pending.clear();
      }
      const auto value = static_cast<unsigned char>(byte);
      model.pending += value >= 32 && value <= 126 ? byte : ' ';
    }
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) {
    return 0;
  }
  // Block sizes cycle through 1 .. Data[0] + 1: small blocks for small seeds, runs for large.
  const std::size_t longest = static_cast<std::size_t>(Data[0]) + 1;
  const std::string bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);

  // One TReplyBlock for every block, as the session driver keeps one: a block's lines must
  // replace the previous block's.
  TReplyLines assembler;
  TReplyBlock lines;
  TLines got;
  std::size_t block = 1;
  for (std::size_t at = 0; at < bytes.size(); at += block, block = block % longest + 1) {
    const std::size_t len = std::min(block, bytes.size() - at);
    assembler.Add(bytes.data() + at, static_cast<std::int32_t>(len), lines);
    for (std::size_t i = 0; i < lines.Count(); ++i) {
      got.completed.emplace_back(lines.Line(i));
    }
  }
  got.pending = assembler.Pending();

  const TLines expected = Model(bytes);
  if (got.completed != expected.completed || got.pending != expected.pending) {
    std::abort();
  }
  return 0;
}
