// The spool file: bytes read back by their place, and the first failure ending it.

#include <gtest/gtest.h>

#include <string>

#include "SpoolFile.h"

namespace {

// Reads and appends take turns, as the report's cases do while it is written: each append still
// goes at the end, whatever was read last.
TEST(SpoolFile, GivesBackEachStretchByItsPlace) {
  TSpoolFile spool;
  const std::string big(100 * 1024, 'b');  // more than the stream buffers at once
  EXPECT_EQ(spool.Append("alpha"), 0u);
  std::string read;
  ASSERT_TRUE(spool.Read(0, 5, read));
  EXPECT_EQ(read, "alpha");
  EXPECT_EQ(spool.Append(big), 5u);
  EXPECT_EQ(spool.Append("gamma"), 5u + big.size());
  ASSERT_TRUE(spool.Read(1, 3, read));
  EXPECT_EQ(read, "lph");
  EXPECT_EQ(spool.Append("delta"), 10u + big.size());
  ASSERT_TRUE(spool.Read(5 + big.size(), 10, read));
  EXPECT_EQ(read, "gammadelta");
  ASSERT_TRUE(spool.Read(5, big.size(), read));
  EXPECT_TRUE(read == big);
  EXPECT_EQ(spool.ErrorText(), "");
}

// What cannot be read back was lost: the spool says so, and keeps nothing more.
TEST(SpoolFile, ReadPastTheEndEndsIt) {
  TSpoolFile spool;
  ASSERT_EQ(spool.Append("abc"), 0u);
  std::string read;
  EXPECT_FALSE(spool.Read(1, 5, read));
  EXPECT_EQ(spool.ErrorText(), "Input/output error");
  EXPECT_EQ(spool.Append("def"), std::nullopt);
  EXPECT_EQ(spool.ErrorText(), "Input/output error");
}

}  // namespace
