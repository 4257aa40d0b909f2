#pragma once
// The text a flooding host sends: 80-column lines, each 78 characters and CR LF, numbered so that
// every line is unique and the reply log's last lines can be checked one by one.

#include <charconv>
#include <cstdint>
#include <string>

inline constexpr std::size_t kFloodLineChars = 78;
inline constexpr std::size_t kFloodLineBytes = kFloodLineChars + 2;

// Line Number (from 0) without its CR LF: a 10-digit number, a blank and filler text.
inline std::string FloodLine(std::uint64_t Number) {
  static constexpr char kFiller[] =
      " ATI4 S0=0 S7=60 &C1 &D2 The quick brown fox jumps over the lazy dog";
  static_assert(sizeof kFiller - 1 == kFloodLineChars - 10);
  std::string line(10, '0');
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, Number).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  line.replace(line.size() - count, count, digits, count);
  line.append(kFiller, sizeof kFiller - 1);
  return line;
}

// Lines From .. From + Count - 1, each with its CR LF.
inline std::string FloodText(std::uint64_t From, std::uint64_t Count) {
  std::string text;
  text.reserve(Count * kFloodLineBytes);
  for (std::uint64_t n = From; n < From + Count; ++n) {
    text += FloodLine(n);
    text += "\r\n";
  }
  return text;
}
