#pragma once
// The text a flooding host sends, in three shapes, each cut into numbered units so that the reply
// log's last lines can be checked one by one:
//   lines   80-column lines, each 78 characters and CR LF;
//   long    runs of 4095 characters with no line end, which the log cuts into lines of 4095;
//   short   lines of one character, "x" CR LF: the most lines for the bytes.

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

enum class TFloodShape { kLines, kLong, kShort };

struct TFloodShapeInfo {
  TFloodShape Shape;
  std::string_view Name;  // as bench_flood_host's --shape takes it
  std::size_t UnitBytes;  // the bytes of one unit as sent
  bool EndsLines;         // each unit ends its line; otherwise the log cuts the text into lines
};

inline constexpr std::size_t kFloodLineChars = 78;
inline constexpr std::size_t kLongRunChars = 4095;

inline constexpr TFloodShapeInfo kFloodShapes[] = {
    {TFloodShape::kLines, "lines", kFloodLineChars + 2, true},
    {TFloodShape::kLong, "long", kLongRunChars, false},
    {TFloodShape::kShort, "short", 3, true},
};

inline const TFloodShapeInfo& FloodShapeNamed(std::string_view Name) {
  for (const TFloodShapeInfo& info : kFloodShapes) {
    if (info.Name == Name) {
      return info;
    }
  }
  throw std::invalid_argument("no flood shape named " + std::string(Name));
}

// Units enough for Bytes, rounded up to whole units.
inline std::uint64_t FloodUnits(const TFloodShapeInfo& Info, std::uint64_t Bytes) {
  return (Bytes + Info.UnitBytes - 1) / Info.UnitBytes;
}

// Unit Number (from 0) as the reply log shows it: no line end, and for the numbered shapes a
// 10-digit number followed by filler text.
inline std::string FloodLine(const TFloodShapeInfo& Info, std::uint64_t Number) {
  if (Info.Shape == TFloodShape::kShort) {
    return "x";
  }
  static constexpr std::string_view kFiller =
      " ATI4 S0=0 S7=60 &C1 &D2 The quick brown fox jumps over the lazy dog";
  static_assert(kFiller.size() == kFloodLineChars - 10);
  std::string line(10, '0');
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, Number).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  line.replace(line.size() - count, count, digits, count);
  const std::size_t chars = Info.EndsLines ? Info.UnitBytes - 2 : Info.UnitBytes;
  while (line.size() < chars) {
    line.append(kFiller.substr(0, chars - line.size()));
  }
  return line;
}

// Units From .. From + Count - 1 as sent.
inline std::string FloodText(const TFloodShapeInfo& Info, std::uint64_t From, std::uint64_t Count) {
  std::string text;
  text.reserve(Count * Info.UnitBytes);
  for (std::uint64_t n = From; n < From + Count; ++n) {
    text += FloodLine(Info, n);
    if (Info.EndsLines) {
      text += "\r\n";
    }
  }
  return text;
}
