// The ring of log lines against a deque doing the same: random adds, drops of the first line,
// erases and clears, with lines long enough to have buffers of their own.

#include "LineRing.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace {

void ExpectSameLines(const TLineRing& Ring, const std::deque<std::string>& Expected) {
  ASSERT_EQ(Ring.size(), Expected.size());
  for (std::size_t i = 0; i < Expected.size(); ++i) {
    ASSERT_EQ(Ring[i], Expected[i]) << "line " << i;
  }
}

TEST(LineRing, KeepsLinesInOrderThroughEveryChange) {
  TLineRing ring;
  std::deque<std::string> expected;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int action = std::uniform_int_distribution<int>(0, 99)(random);
    if (action < 55 || expected.empty()) {
      const std::string line(std::uniform_int_distribution<std::size_t>(0, 40)(random),
                             static_cast<char>('a' + step % 26));
      ring.PushBack(line);
      expected.push_back(line);
    } else if (action < 75) {
      ring.PopFront();
      expected.pop_front();
    } else if (action < 90) {
      ring.RollOver(std::to_string(step));
      expected.pop_front();
      expected.push_back(std::to_string(step));
    } else if (action < 99) {
      const auto at = std::uniform_int_distribution<std::size_t>(0, expected.size() - 1)(random);
      ring.Erase(at);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      ring.Clear();
      expected.clear();
    }
    ExpectSameLines(ring, expected);
  }
}

// A full log scrolling on: one line out, one line in, for many times the ring's size.
TEST(LineRing, ScrollingOnKeepsTheLastLines) {
  TLineRing ring;
  for (int i = 0; i < 10; ++i) {
    ring.PushBack(std::to_string(i));
  }
  for (int i = 10; i < 1000; ++i) {
    if (i % 2 == 0) {
      ring.RollOver(std::to_string(i));
    } else {
      ring.PopFront();
      ring.PushBack(std::to_string(i));
    }
  }
  ASSERT_EQ(ring.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ring[i], std::to_string(990 + i));
  }
}

}  // namespace
