// Assembling the host's replies into log lines.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReplyLines.h"

namespace {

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
  std::vector<std::string> lines;
  for (const std::string& block : row.blocks) {
    assembler.Add(block.data(), static_cast<std::int32_t>(block.size()),
                  [&](std::string_view Line) { lines.emplace_back(Line); });
  }
  EXPECT_EQ(lines, row.lines);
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
      std::vector<std::string> lines;
      assembler.Add(text.data(), static_cast<std::int32_t>(text.size()),
                    [&](std::string_view Line) { lines.emplace_back(Line); });
      ASSERT_EQ(lines, expectedLines) << "byte " << value << " at " << at;
    }
  }
}

// A host that never sends a carriage return loses nothing: every 4095 characters make a line.
TEST(ReplyLinesLimits, LongLineIsCompletedAtTheBufferBound) {
  TReplyLines assembler;
  std::vector<std::string> lines;
  const std::string text(5000, 'x');
  assembler.Add(text.data(), static_cast<std::int32_t>(text.size()),
                [&](std::string_view Line) { lines.emplace_back(Line); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(assembler.Pending().size(), 905u);

  // A line of exactly 4095 characters ended by CR is one line, not one and an empty one.
  lines.clear();
  const std::string exact = std::string(4095 - 905, 'y') + "\r";
  assembler.Add(exact.data(), static_cast<std::int32_t>(exact.size()),
                [&](std::string_view Line) { lines.emplace_back(Line); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(assembler.Pending(), "");
}

// A log that refuses a line: the line stays to head the next one, and a full line stays as it is
// rather than growing past the buffer's bound, until the log takes it.
TEST(ReplyLinesLimits, RefusedLineStaysWithinTheBound) {
  TReplyLines assembler;
  std::vector<std::string> lines;
  bool refuse = true;
  const auto log = [&](std::string_view Line) {
    if (refuse) {
      throw std::runtime_error("the log refuses the line");
    }
    lines.emplace_back(Line);
  };
  const auto add = [&](const std::string& Block) {
    assembler.Add(Block.data(), static_cast<std::int32_t>(Block.size()), log);
  };

  EXPECT_THROW(add("ab\rcd"), std::runtime_error);
  EXPECT_EQ(assembler.Pending(), "ab");
  EXPECT_THROW(add(std::string(5000, 'x')), std::runtime_error);
  EXPECT_EQ(assembler.Pending(), "ab" + std::string(4093, 'x'));
  EXPECT_THROW(add("yz\r"), std::runtime_error);
  EXPECT_EQ(assembler.Pending().size(), 4095u);

  refuse = false;
  add("yz\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"ab" + std::string(4093, 'x'), "yz"}));
  EXPECT_EQ(assembler.Pending(), "");
}

}  // namespace
