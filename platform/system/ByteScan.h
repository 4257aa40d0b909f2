#pragma once
// Finding the first byte of a class in text, eight bytes at a time. Hosts send mostly printable
// text, and the receive path looks for the rare byte that needs handling of its own (a control
// character, a line end): a word of eight plain bytes is passed over with a few instructions.
//
// Each word test answers "does this word hold such a byte?" exactly: the borrow that the
// subtraction carries only ever spills above a byte that is itself a match.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bytescan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Some byte of Word is below N (N at most 0x80).
constexpr bool AnyBelow(std::uint64_t Word, std::uint8_t N) {
  return ((Word - kOnes * N) & ~Word & kHighBits) != 0;
}

// Some byte of Word equals Value.
constexpr bool AnyEqual(std::uint64_t Word, std::uint8_t Value) {
  return AnyBelow(Word ^ (kOnes * Value), 1);
}

// Some byte of Word is N or above (N at least 0x80): its complement is below 0x100 - N.
constexpr bool AnyAtLeast(std::uint64_t Word, std::uint8_t N) {
  return AnyBelow(~Word, static_cast<std::uint8_t>(0x100 - N));
}

// Some byte of Word has its high bit set (0x80 and up).
constexpr bool AnyHigh(std::uint64_t Word) {
  return (Word & kHighBits) != 0;
}

// The high bit of each byte of Word that is below N (N from 1 to 0x80), and of no other byte:
// each byte's sum stays inside the byte, so nothing carries from one byte into the next.
constexpr std::uint64_t BelowMask(std::uint64_t Word, std::uint8_t N) {
  return ~(((Word & ~kHighBits) + kOnes * static_cast<std::uint8_t>(0x80 - N)) | Word) & kHighBits;
}

// The high bit of each byte of Word that equals Value, and of no other byte.
constexpr std::uint64_t EqualMask(std::uint64_t Word, std::uint8_t Value) {
  return BelowMask(Word ^ (kOnes * Value), 1);
}

// The first byte in [First, Last) for which IsMatch holds, or Last. WordMayMatch(word) must be
// true for every word of eight bytes that holds a match. Pass the tests as lambdas rather than
// functions, so that they are inlined rather than called through a pointer for every byte.
template <class WordTest, class ByteTest>
const unsigned char* FindFirst(const unsigned char* First, const unsigned char* Last,
                               WordTest WordMayMatch, ByteTest IsMatch) {
  constexpr std::ptrdiff_t kWord = sizeof(std::uint64_t);
  while (Last - First >= kWord) {
    std::uint64_t word;
    std::memcpy(&word, First, sizeof word);
    if (WordMayMatch(word)) {
      break;
    }
    First += kWord;
  }
  return std::find_if(First, Last, IsMatch);
}

}  // namespace bytescan
