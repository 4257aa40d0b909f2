// A list read with every line end taken (TLineEnds::kAny): a carriage return alone, a line feed
// alone and the two together each end one line, and come back as one line feed.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "TextFile.h"
#include "support/TestFiles.h"

namespace {

struct TLineEndsCase {
  const char* name;
  std::string content;
  std::vector<std::string> lines;  // what successive reads of at most 8 bytes give
};

class TextFileLineEndsTest : public ::testing::TestWithParam<TLineEndsCase> {};

TEST_P(TextFileLineEndsTest, EachEndsOneLine) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TTextFile file;
  ASSERT_TRUE(file.Open(WriteTestFile(folder, "list.txt", GetParam().content)));
  std::vector<std::string> lines;
  for (std::string line; file.ReadLine(line, 8, TLineEnds::kAny);) {
    lines.push_back(line);
  }
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLineEndsTest,
    ::testing::Values(TLineEndsCase{"CrOnly", "one\rtwo\r", {"one\n", "two\n"}},
                      TLineEndsCase{"Mixed", "a\r\nb\nc\rd", {"a\n", "b\n", "c\n", "d"}},
                      // LF CR is two line ends, with an empty line between; so are two CRs.
                      TLineEndsCase{"EmptyLinesCount",
                                    "a\n\rb\r\rc\r\n\r\n",
                                    {"a\n", "\n", "b\n", "\n", "c\n", "\n"}},
                      TLineEndsCase{"CrBeforeCtrlZ",
                                    "a\r\x1a"
                                    "b\r",
                                    {"a\n"}},
                      TLineEndsCase{"CrAtTheEnd", "a\r", {"a\n"}},
                      // A line longer than a read comes in pieces, and its line end after them.
                      TLineEndsCase{"LongLine", "123456789\r\nz", {"12345678", "9\n", "z"}}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
