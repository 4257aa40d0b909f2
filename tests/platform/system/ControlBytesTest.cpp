// Escaping control bytes for one-line records: the written forms, and that every text reads back
// exactly from a line that holds no control byte.

#include "ControlBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Reads an escaped text back, by the rule the transcript documents.
std::string Unescaped(const std::string& Text) {
  std::string plain;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char next = i + 1 < Text.size() ? Text[i + 1] : '\0';
    if (Text[i] != '\\' ||
        (next != '\\' && next != 'n' && next != 'r' && next != 't' && next != 'x')) {
      plain += Text[i];
      continue;
    }
    ++i;
    switch (next) {
      case 'n':
        plain += '\n';
        break;
      case 'r':
        plain += '\r';
        break;
      case 't':
        plain += '\t';
        break;
      case 'x':
        plain += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        plain += '\\';
    }
  }
  return plain;
}

TEST(ControlBytesTest, EscapesControlBytesAndOnlyTheBackslashesThatNeedIt) {
  const struct {
    std::string text;
    std::string escaped;
  } rows[] = {
      {"OK", "OK"},
      {"127.0.0.1\n* connected", R"(127.0.0.1\n* connected)"},
      {"Error 10057 in function Send\r\nSocket", R"(Error 10057 in function Send\r\nSocket)"},
      {"a\tb", R"(a\tb)"},
      {"\x01\x1b\x7f"s + '\0', R"(\x01\x1B\x7F\x00)"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},  // nothing to mistake: left single
      {R"(C:\new\x41\t)", R"(C:\\new\\x41\\t)"},
      {R"(\\)", R"(\\\)"},
      {"\\\n", R"(\\\n)"},  // a backslash, then a line feed
      {"ends in \\", "ends in \\"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes from 0x80 up stay
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EscapeControlBytes(row.text), row.escaped) << row.text;
  }
}

// Bytes that are no characters (a command byte the trace quotes) are escaped as well, and a
// backslash before one is doubled, since the byte now reads as an escape.
TEST(ControlBytesTest, HighBytesEscapedWhenAsked) {
  EXPECT_EQ(EscapeControlAndHighBytes("Unknown F1 '\xF1'\r\n"), R"(Unknown F1 '\xF1'\r\n)");
  EXPECT_EQ(EscapeControlAndHighBytes("\\\xFF \\x \\a"), R"(\\\xFF \\x \a)");
  EXPECT_EQ(EscapeControlAndHighBytes("caf\xc3\xa9"), R"(caf\xC3\xA9)");
}

// Every text of up to four bytes drawn from the bytes that matter reads back exactly.
TEST(ControlBytesTest, EveryShortTextReadsBack) {
  const std::string alphabet = "\\nxA\n\x7f"s + '\0' + "a";
  std::vector<std::string> texts{""};
  for (int length = 1; length <= 4; ++length) {
    const std::vector<std::string> shorter = texts;
    for (const std::string& text : shorter) {
      for (char c : alphabet) {
        texts.push_back(text + c);
      }
    }
  }
  for (const std::string& text : texts) {
    const std::string escaped = EscapeControlBytes(text);
    ASSERT_FALSE(HoldsControlByte(escaped)) << escaped;
    ASSERT_EQ(Unescaped(escaped), text) << escaped;
  }
}

}  // namespace
