// Assembling the host's replies into log lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplyLines.h"

namespace {

// The lines the blocks complete, in order, through one TReplyBlock reused for every block as the
// session driver reuses its own: each block must leave only its own lines there.
std::vector<std::string> AddBlocks(TReplyLines& Assembler, const std::vector<std::string>& Blocks) {
  TReplyBlock block;
  std::vector<std::string> lines;
  for (const std::string& bytes : Blocks) {
    Assembler.Add(bytes.data(), static_cast<std::int32_t>(bytes.size()), block);
    for (std::size_t i = 0; i < block.Count(); ++i) {
      lines.emplace_back(block.Line(i));
    }
  }
  return lines;
}

struct TReplyCase {
  const char* name;
  std::vector<std::string> blocks;
  std::vector<std::string> lines;  // completed lines, in order
  std::string pending;             // what waits for the next carriage return
};

class ReplyLinesTest : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(ReplyLinesTest, BlocksBecomeLines) {
  const TReplyCase& row = GetParam();
  TReplyLines assembler;
  EXPECT_EQ(AddBlocks(assembler, row.blocks), row.lines);
  EXPECT_EQ(assembler.Pending(), row.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLinesTest,
    ::testing::Values(
        TReplyCase{"CrLf", {"OK\r\nREADY\r\n"}, {"OK", "READY"}, ""},
        TReplyCase{"LfOnlyCompletesNothing", {"one\ntwo\n"}, {}, "onetwo"},
        TReplyCase{"CrCrGivesEmptyLine", {"a\r\rb\r"}, {"a", "", "b"}, ""},
        TReplyCase{
            "CrNulLeavesBlankAtNextLineStart", {std::string("x\r\0y\r", 5)}, {"x", " y"}, ""},
        TReplyCase{"TabIsOneBlank", {"a\tb\r"}, {"a b"}, ""},
        TReplyCase{"EscapeLosesOnlyItsEsc", {"\x1b[2Jhi\r"}, {" [2Jhi"}, ""},
        TReplyCase{"HighBytesAndDelAreBlanks", {"\x80\xa9\xff\x7f~\r"}, {"    ~"}, ""},
        TReplyCase{
            "LineSplitAcrossBlocks", {"hel", "lo\r", "\nwor", "ld\r\n"}, {"hello", "world"}, ""},
        TReplyCase{"PromptWaitsForNextCr", {"login: ", "admin\r\n"}, {"login: admin"}, ""},
        TReplyCase{"EmptyBlock", {""}, {}, ""}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Text is scanned a word at a time: every byte value, at every position of a word, gives what
// the reply-line rules give for that byte alone.
TEST(ReplyLinesBytes, EveryByteAtEveryPositionOfARun) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<char>(value);
    const bool shown = value >= 32 && value <= 126;
    for (std::size_t at = 0; at < 16; ++at) {
      std::string text(24, 'a');
      text[at] = byte;
      text += '\r';
      std::string expected(24, 'a');
      std::vector<std::string> expectedLines;
      if (value == '\r') {
        expectedLines = {expected.substr(0, at), expected.substr(at + 1)};
      } else if (value == '\n') {
        expectedLines = {std::string(23, 'a')};
      } else {
        expected[at] = shown ? byte : ' ';
        expectedLines = {expected};
      }
      TReplyLines assembler;
      ASSERT_EQ(AddBlocks(assembler, {text}), expectedLines) << "byte " << value << " at " << at;
    }
  }
}

// A host that never sends a carriage return loses nothing: every 4095 characters make a line.
TEST(ReplyLinesLimits, LongLineIsCutAtTheLongestLine) {
  TReplyLines assembler;
  std::vector<std::string> lines = AddBlocks(assembler, {std::string(5000, 'x')});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(assembler.Pending().size(), 905u);

  // A line of exactly 4095 characters ended by CR is one line, not one and an empty one.
  lines = AddBlocks(assembler, {std::string(4095 - 905, 'y') + "\r"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(assembler.Pending(), "");
}

}  // namespace
