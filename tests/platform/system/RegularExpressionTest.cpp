// The regular expressions of the checks and the prompt: a match, no match and a subject the engine
// gave up on are three answers; patterns with leading options; matching where the text ends.

#include "RegularExpression.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The answers by name in the failure messages.
void PrintTo(TRegularExpression::TMatch Match, std::ostream* Out) {
  static const char* const kNames[] = {"no match", "match", "not evaluated"};
  *Out << kNames[static_cast<int>(Match)];
}

namespace {

using TMatch = TRegularExpression::TMatch;

struct TMatchCase {
  const char* name;
  std::string pattern;
  std::string subject;
  TMatch anywhere;
  TMatch atEnd;
};

class RegularExpressionMatchTest : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(RegularExpressionMatchTest, AnswersAnywhereAndAtTheEnd) {
  const TMatchCase& row = GetParam();
  const TRegularExpression expression(row.pattern);
  ASSERT_TRUE(expression.IsValid()) << expression.ErrorText();
  EXPECT_EQ(expression.Match(row.subject), row.anywhere);
  EXPECT_EQ(expression.MatchAtEnd(row.subject), row.atEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegularExpressionMatchTest,
    ::testing::Values(
        TMatchCase{"Match", "^OK$", "OK", TMatch::kMatch, TMatch::kMatch},
        TMatchCase{"NoMatch", "CONNECT \\d+", "NO CARRIER", TMatch::kNoMatch, TMatch::kNoMatch},
        TMatchCase{"NotAtTheEnd", "> ?", "> ATZ", TMatch::kMatch, TMatch::kNoMatch},
        // The whole alternation must end the text, not only its last branch.
        TMatchCase{"AlternationStaysWhole", "ERR|> $", "ERROR", TMatch::kMatch, TMatch::kNoMatch},
        // Options the engine takes only at the start of the pattern.
        TMatchCase{"LeadingOption", "(*UCP)OK", "OK", TMatch::kMatch, TMatch::kMatch},
        TMatchCase{"LeadingOptions", "(*CRLF)(*LIMIT_MATCH=100000)> $", "ATZ> ", TMatch::kMatch,
                   TMatch::kMatch},
        // A backtracking verb at the start is part of the pattern: moved out of the group, it
        // would fail every branch.
        TMatchCase{"LeadingVerbStaysInThePattern", "(*FAIL)|> $", "ATZ> ", TMatch::kMatch,
                   TMatch::kMatch},
        // What the pattern leaves open at its end: a \Q quote, an extended-mode comment.
        TMatchCase{"OpenQuote", "\\QA.B", "xA.B", TMatch::kMatch, TMatch::kMatch},
        TMatchCase{"OpenComment", "(?x) > \\s? # the prompt", "ATZ >", TMatch::kMatch,
                   TMatch::kMatch},
        TMatchCase{"ClosedComment", "(?x) > # the prompt\n\\s?", "ATZ > ", TMatch::kMatch,
                   TMatch::kMatch},
        // The engine gives up: on the catastrophic backtracking of real patterns...
        TMatchCase{"GivesUpOnNestedRepeats", "(\\w+\\s?)+ERROR",
                   std::string(30, 'a') + ". FATAL ERROR", TMatch::kNotEvaluated,
                   TMatch::kNotEvaluated},
        TMatchCase{"GivesUpBeforeTheNextBranch", "(x+x+)+y|ERROR", std::string(24, 'x') + "ERROR",
                   TMatch::kNotEvaluated, TMatch::kNotEvaluated},
        TMatchCase{"ShortSubjectStaysWithinTheLimits", "(\\w+\\s?)+ERROR",
                   std::string(15, 'a') + ". FATAL ERROR", TMatch::kMatch, TMatch::kMatch},
        // ... and at a limit the pattern sets lower itself.
        TMatchCase{"GivesUpAtTheLimitThePatternSets", "(*LIMIT_MATCH=1000)(x+x+)+y|z",
                   std::string(20, 'x'), TMatch::kNotEvaluated, TMatch::kNotEvaluated},
        // The compiled engine has no depth limit; the interpreter would give up here.
        TMatchCase{"RunsCompiled", "(*LIMIT_DEPTH=1)(?:a|b)+c", "ababc", TMatch::kMatch,
                   TMatch::kMatch}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Ordinary patterns on ordinary reply lines, up to 1 KiB, get an answer: the limits are for
// patterns that backtrack without end.
TEST(RegularExpression, OrdinaryPatternsStayWithinTheLimits) {
  const auto repeated = [](const std::string& Piece, std::size_t Length) {
    std::string line;
    while (line.size() + Piece.size() <= Length) {
      line += Piece;
    }
    return line;
  };
  const std::string lines[] = {
      "OK",
      "ERROR",
      "+CME ERROR: 10",
      "CONNECT 115200",
      "Manufacturer: ACME Ltd., Model: X-42, Revision: R01A07",
      repeated("+CME ERROR: 10 ", 1024),
      repeated("+CGDCONT: 1,\"IP\",\"INTERNET\",\"0.0.0.0\",0,0; ", 1024),
      repeated("00 1F A0 FF ", 1024),
      repeated("word ", 1019) + "ERROR",
      repeated("OK ", 1024),
      std::string(1024, 'x'),
  };
  for (const char* pattern : {"^OK$", "ERR(OR)?", "CONNECT \\d+", "(\\w+\\s?)+ERROR"}) {
    const TRegularExpression expression(pattern);
    for (const std::string& line : lines) {
      EXPECT_NE(expression.Match(line), TMatch::kNotEvaluated) << pattern << " on " << line;
      EXPECT_NE(expression.MatchAtEnd(line), TMatch::kNotEvaluated) << pattern << " on " << line;
    }
  }
}

struct TInvalidCase {
  const char* name;
  std::string pattern;
  std::string error;
};

class RegularExpressionInvalidTest : public ::testing::TestWithParam<TInvalidCase> {};

TEST_P(RegularExpressionInvalidTest, SaysWhyAndWhere) {
  const TRegularExpression expression(GetParam().pattern);
  EXPECT_FALSE(expression.IsValid());
  EXPECT_EQ(expression.ErrorText(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegularExpressionInvalidTest,
    ::testing::Values(
        TInvalidCase{"MissingParenthesis", "ERR(", "missing closing parenthesis at offset 4"},
        TInvalidCase{"UnknownVerb", "(*UPC)OK", "(*VERB) not recognized or malformed at offset 5"},
        TInvalidCase{"OptionAfterTheStart", "OK(*UCP)",
                     "(*VERB) not recognized or malformed at offset 7"}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
