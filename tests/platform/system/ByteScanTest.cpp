// The word-at-a-time byte tests against the same test made byte by byte: every byte value at every
// position of a word, beside neighbours that provoke a borrow or a carry between bytes.

#include "ByteScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint8_t kNeighbours[] = {0x00, 0x01, 0x0A, 0x0B, 0x1F, 0x20, 0x7F, 0x80, 0xF3, 0xFF};

// The high bit of each byte of Word for which Holds is true.
template <class Test>
std::uint64_t ByteByByte(std::uint64_t Word, Test Holds) {
  std::uint64_t mask = 0;
  for (int at = 0; at < 8; ++at) {
    if (Holds(static_cast<std::uint8_t>(Word >> (8 * at)))) {
      mask |= std::uint64_t{0x80} << (8 * at);
    }
  }
  return mask;
}

TEST(ByteScan, MasksAndTestsMatchByteByByte) {
  for (std::uint8_t neighbour : kNeighbours) {
    for (int value = 0; value < 256; ++value) {
      for (int at = 0; at < 8; ++at) {
        std::uint8_t bytes[8];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[at] = static_cast<std::uint8_t>(value);
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        for (std::uint8_t n :
             {std::uint8_t{1}, std::uint8_t{0x0B}, std::uint8_t{0x20}, std::uint8_t{0x80}}) {
          const std::uint64_t below = ByteByByte(word, [n](std::uint8_t B) { return B < n; });
          ASSERT_EQ(bytescan::BelowMask(word, n), below) << value << " at " << at << " < " << +n;
          ASSERT_EQ(bytescan::AnyBelow(word, n), below != 0) << value << " at " << at;
          const std::uint64_t equal = ByteByByte(word, [n](std::uint8_t B) { return B == n; });
          ASSERT_EQ(bytescan::EqualMask(word, n), equal) << value << " at " << at << " == " << +n;
          ASSERT_EQ(bytescan::AnyEqual(word, n), equal != 0) << value << " at " << at;
        }
        ASSERT_EQ(bytescan::AnyHigh(word),
                  ByteByByte(word, [](std::uint8_t B) { return B >= 0x80; }) != 0);
        for (std::uint8_t n : {std::uint8_t{0x80}, std::uint8_t{0xF4}, std::uint8_t{0xFF}}) {
          ASSERT_EQ(bytescan::AnyAtLeast(word, n),
                    ByteByByte(word, [n](std::uint8_t B) { return B >= n; }) != 0)
              << value << " at " << at << " >= " << +n;
        }
      }
    }
  }
}

}  // namespace
