// The reader of test scripts: each script text is read into its items (shown as a transcript, one
// line for each item and each expectation) or into its problems, with their lines.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "ControlBytes.h"
#include "TestScript.h"
#include "support/TestFiles.h"

namespace {

// Checks the test-script reader with tables of small scripts, comparing flattened text instead of
// single fields. Parsed reads a script held in memory under the made-up path t.tts, then
// Transcript flattens its items and ProblemLines its faults, so a table row needs just the script
// and the expected strings. Undefined variables are a separate question, put to a script that has
// already parsed without a problem. The file tests at the end hold Read against Parse for the same
// text. Cases share no state: each one parses its own script.
TTestScript Parsed(std::string_view Text) {
  return TTestScript::Parse(Text, "t.tts");
}

// Durations are shown in milliseconds whatever unit the script used, so the conversion is checked
// too: '<2min c' must show as 120000ms.
std::string Milliseconds(std::chrono::milliseconds Duration) {
  return std::to_string(Duration.count()) + "ms";
}

// Whatever is not one of the three known ends shows as "no-end", the empty end that \c leaves
// included. The exact string is compared in TestScriptSend.
std::string LineEndName(const std::string& End) {
  return End == "\n" ? "LF" : End == "\r" ? "CR" : End == "\r\n" ? "CRLF" : "no-end";
}

// Keeps the order in which the item holds its patterns, so a transcript also checks that a later
// %fail is added behind the earlier ones. An item without fail patterns adds nothing.
std::string FailPatterns(const TScriptItem& Item) {
  std::string shown;
  for (const TScriptPattern& fail : Item.failPatterns) {
    shown += " fail " + fail.Shown();
  }
  return shown;
}

// "LINE what" for each item, and a line of its own for each expectation of a step.
std::string Transcript(const TTestScript& Script) {
  std::string transcript;
  for (const TScriptItem& item : Script.Items()) {
    transcript += std::to_string(item.line);
    // There is no default case: a kind not handled here would show as its line number alone, so a
    // new kind needs its own case.
    switch (item.kind) {
      case TScriptItem::TKind::kStep:
        // A step that begins with an expectation has no send, and then its line end is left out as
        // well. Written() leaves ${X} unexpanded, and the escaping keeps a control byte from
        // breaking up the transcript.
        transcript += item.send ? " send '" + EscapeControlBytes(item.send->Written()) + "' " +
                                      LineEndName(item.lineEnd)
                                : " wait";
        // One try is the normal case and is left out. The retry row relies on this: 'ATI' without
        // "tries" shows that the step before it used up the %retry.
        if (item.tries != 1) {
          transcript +=
              " tries " + std::to_string(item.tries) + " every " + Milliseconds(item.retryEvery);
        }
        // No pace is not the same as a pace of zero: a step before any %pace shows nothing here,
        // one after '%pace 0ms' shows "pace 0ms".
        if (item.pace) {
          transcript += " pace " + Milliseconds(*item.pace);
        }
        transcript += FailPatterns(item);
        for (const TExpectation& expectation : item.expectations) {
          transcript += "\n" + std::to_string(expectation.line) +
                        (expectation.forbidden ? " <! " : " < ") +
                        EscapeControlBytes(expectation.pattern.Shown());
          // A forbidden pattern has no time of its own, as it holds while the step runs, so no
          // timeout is shown for it.
          if (!expectation.forbidden) {
            transcript += " " + Milliseconds(expectation.timeout);
          }
        }
        break;
      case TScriptItem::TKind::kSleep:
        // Fail patterns are shown for a sleep as for a step, since those set before it hold during
        // it too. For %say and %set the transcript shows none.
        transcript += " sleep " + Milliseconds(item.duration) + FailPatterns(item);
        break;
      case TScriptItem::TKind::kSay:
        transcript += " say '" + EscapeControlBytes(item.text.Written()) + "'";
        break;
      case TScriptItem::TKind::kSet:
        transcript += " set " + item.name + "='" + EscapeControlBytes(item.text.Written()) + "'";
        break;
    }
    transcript += "\n";
  }
  return transcript;
}

// "LINE: message" for each problem, in their order.
std::vector<std::string> ProblemLines(const std::vector<TTestScript::TProblem>& Problems) {
  // The order is kept as the script gives it, not sorted here, so comparing the result also checks
  // that problems come in line order.
  std::vector<std::string> lines;
  for (const TTestScript::TProblem& problem : Problems) {
    lines.push_back(std::to_string(problem.line) + ": " + problem.message);
  }
  return lines;
}

// One line to send and what must come of it. The bytes and the line end are apart because the step
// holds them apart: \c empties the line end and leaves the bytes as they are.
struct TSendCase {
  const char* name;
  std::string line;
  std::string bytes;  // sent, with ${X} as "v"
  std::string lineEnd;
};

TEST(TestScriptSend, EscapesAndVariablesBecomeTheBytesSent) {
  for (const TSendCase& c : {
           // The expected bytes of the hex row need the explicit length 4: its third byte is NUL,
           // where a plain literal would end and leave just "A~". A backslash alone is an empty
           // line to send, although one at the end of other text is a fault (see "escape at the
           // end" below).
           TSendCase{"plain", "ATZ", "ATZ", "\n"},
           TSendCase{"blanks kept", "  AT  ", "  AT  ", "\n"},
           TSendCase{"named escapes", R"(a\rb\nc\td\\e)", "a\rb\nc\td\\e", "\n"},
           TSendCase{"hex escapes", R"(\x41\x7e\x00\x1B)", std::string("A~\0\x1b", 4), "\n"},
           TSendCase{"escaped marks", R"(\# \< \% \\)", "# < % \\", "\n"},
           TSendCase{"escaped comment mark", R"(\#1)", "#1", "\n"},
           TSendCase{"escaped expectation mark", R"(\< x)", "< x", "\n"},
           TSendCase{"escaped setting mark", R"(\%timeout 5s)", "%timeout 5s", "\n"},
           TSendCase{"escaped backslash", R"(\\r)", "\\r", "\n"},
           TSendCase{"no line end", R"(+++\c)", "+++", ""},
           TSendCase{"only no line end", R"(\c)", "", ""},
           TSendCase{"backslash alone is an empty line", "\\", "", "\n"},
           TSendCase{"variable", "AT+PIN=${X};", "AT+PIN=v;", "\n"},
           TSendCase{"escaped dollar", R"(\${X})", "${X}", "\n"},
           TSendCase{"lone dollars", "$5 ${X}$", "$5 v$", "\n"},
           TSendCase{"a mark counts in the first column only", " # not a comment",
                     " # not a comment", "\n"},
       }) {
    SCOPED_TRACE(c.name);
    // The line feed is added here, so a row holds the script line without its end.
    const TTestScript script = Parsed(c.line + "\n");
    // Must be an ASSERT: the code below takes the front of Items(), which needs at least one item.
    // The message is evaluated on failure alone, so taking the front of an empty problem list does
    // not happen on success.
    ASSERT_TRUE(script.Ok()) << script.Problems().front().message;
    ASSERT_EQ(script.Items().size(), 1u);
    const TScriptItem& step = script.Items().front();
    ASSERT_TRUE(step.send);
    // Giving X a value tells a variable from an escaped one: ${X} becomes v, while \${X} stays as
    // the text ${X}. A dollar sign with no brace after it is plain text.
    EXPECT_EQ(step.send->Expand({{"X", "v"}}), c.bytes);
    EXPECT_EQ(step.lineEnd, c.lineEnd);
    EXPECT_FALSE(step.Expects());
  }
}

struct TScriptCase {
  const char* name;
  std::string script;
  std::string transcript;
};

// Problems are compared with an empty list rather than through Ok(), so a failing row prints their
// messages. Both checks are EXPECTs: the transcript is still compared, and the rows after a bad
// one still run.
void ExpectTranscripts(std::initializer_list<TScriptCase> Cases) {
  for (const TScriptCase& c : Cases) {
    SCOPED_TRACE(c.name);
    const TTestScript script = Parsed(c.script);
    EXPECT_EQ(ProblemLines(script.Problems()), std::vector<std::string>());
    EXPECT_EQ(Transcript(script), c.transcript);
  }
}

TEST(TestScriptLines, MarksMakeStepsOfSendsAndTheirExpectations) {
  // Just one blank after the mark is dropped, so '<  two' looks for ' two'. The last slash closes
  // an expression: '/a/b/i' is a/b with the flag i. The byte-order mark row starts with a comment
  // because '#' counts in the first column alone: a mark left in place would turn that line into a
  // send. In a transcript \${X} and ${X} look alike; the Expand checks tell them apart.
  ExpectTranscripts({
      {"send and expect", "AT\n< OK\n", "1 send 'AT' LF\n2 < 'OK' 5000ms\n"},
      {"comments and blanks keep the step", "AT\n# wait for it\n\n \t \n< OK\n<! ERROR\n",
       "1 send 'AT' LF\n5 < 'OK' 5000ms\n6 <! 'ERROR'\n"},
      {"each send starts a step", "AT\nATI\n< OK\n",
       "1 send 'AT' LF\n2 send 'ATI' LF\n3 < 'OK' 5000ms\n"},
      {"expectation first waits", "< login:\nroot\n",
       "1 wait\n1 < 'login:' 5000ms\n2 send 'root' LF\n"},
      {"a setting ends the step", "AT\n< OK\n%say up\n< RING\n< RING\n",
       "1 send 'AT' LF\n2 < 'OK' 5000ms\n3 say 'up'\n4 wait\n4 < 'RING' 5000ms\n5 < 'RING' "
       "5000ms\n"},
      {"own timeouts", "AT\n<200ms a\n<5s b\n<2min c\n",
       "1 send 'AT' LF\n2 < 'a' 200ms\n3 < 'b' 5000ms\n4 < 'c' 120000ms\n"},
      {"the pattern is all after the blank", "< login: \n<  two\n< > \n",
       "1 wait\n1 < 'login: ' 5000ms\n2 < ' two' 5000ms\n3 < '> ' 5000ms\n"},
      {"text escapes and variables", R"(< \x41\t\${X}${X}\\)",
       "1 wait\n1 < 'A\\t${X}${X}\\' 5000ms\n"},
      {"regular expressions", "< /^OK$/\n< /a/b/i\n<! /err(or)?/ii\n< /\\${X}${X}/\n",
       "1 wait\n1 < /^OK$/ 5000ms\n2 < /a/b/i 5000ms\n3 <! /err(or)?/i\n4 < /\\${X}${X}/ 5000ms\n"},
      {"a byte-order mark and carriage returns", "\xEF\xBB\xBF# x\r\nAT\r\n< OK\r\n",
       "2 send 'AT' LF\n3 < 'OK' 5000ms\n"},
      {"Ctrl-Z ends the text", "AT\n\x1a\nATI\n", "1 send 'AT' LF\n"},
      {"no line feed at the end", "AT\n< OK", "1 send 'AT' LF\n2 < 'OK' 5000ms\n"},
  });
}

// A setting acts on what follows it and leaves earlier steps alone. What is written on a line
// itself wins over the setting: '<1s c' keeps its 1000 ms under '%timeout 2s', and 'd\c' has no
// line end under '%newline Lf'.
TEST(TestScriptSettings, HoldFromTheirLineOn) {
  // An empty %fail clears the patterns gathered so far. A %retry waits across %sleep and %say for
  // the next step and is then used up. %set splits at the first '=' and keeps blanks in the value:
  // ' P=a=b ' gives P the value 'a=b '. The longest duration is a day, 1440 * 60 * 1000 = 86400000
  // ms, and that limit itself is still allowed.
  ExpectTranscripts({
      {"timeout", "< a\n%timeout 2s\n< b\n<1s c\n",
       "1 wait\n1 < 'a' 5000ms\n3 wait\n3 < 'b' 2000ms\n4 < 'c' 1000ms\n"},
      {"newline", "a\n%newline CR\nb\n%newline crlf\nc\n%newline Lf\nd\\c\n",
       "1 send 'a' LF\n3 send 'b' CR\n5 send 'c' CRLF\n7 send 'd' no-end\n"},
      {"pace", "a\n%pace 250ms\nb\n%pace 0ms\nc\n",
       "1 send 'a' LF\n3 send 'b' LF pace 250ms\n5 send 'c' LF pace 0ms\n"},
      {"fail adds and clears",
       "a\n%fail ERROR\nb\n%fail /NO CARRIER/i\n< OK\n%sleep 1s\n%fail\nc\n%fail  x \nd\n",
       "1 send 'a' LF\n3 send 'b' LF fail 'ERROR'\n5 wait fail 'ERROR' fail /NO CARRIER/i\n"
       "5 < 'OK' 5000ms\n6 sleep 1000ms fail 'ERROR' fail /NO CARRIER/i\n8 send 'c' LF\n"
       "10 send 'd' LF fail ' x '\n"},
      {"retry is for the next step alone",
       "%retry 3 every 1s\n%sleep 0ms\n%say next\nAT\n< OK\nATI\n%retry 2 every 0ms\n< RING\n",
       "2 sleep 0ms\n3 say 'next'\n4 send 'AT' LF tries 3 every 1000ms\n5 < 'OK' 5000ms\n"
       "6 send 'ATI' LF\n8 wait tries 2 every 0ms\n8 < 'RING' 5000ms\n"},
      {"sleep, say and set",
       "%sleep 1500ms\n%say  dial ${N}\\t!\n%say\n%set N=555\\x31\n%set E=\n%set  P=a=b \n",
       "1 sleep 1500ms\n2 say ' dial ${N}\\t!'\n3 say ''\n4 set N='5551'\n5 set E=''\n"
       "6 set P='a=b '\n"},
      {"words apart by blanks or tabs", "%timeout\t 3s \n< a\n%retry  2\tevery  5ms\nb\n",
       "2 wait\n2 < 'a' 3000ms\n4 send 'b' LF tries 2 every 5ms\n"},
      {"the longest duration", "%sleep 1440min\n%timeout 86400000ms\n< a\n",
       "1 sleep 86400000ms\n3 wait\n3 < 'a' 86400000ms\n"},
  });
}

// Blanks around a name are dropped and a name given twice counts once. %secret makes no item, so
// it takes no part in the play.
TEST(TestScriptSettings, SecretsAreNamed) {
  const TTestScript script = Parsed("%secret PIN\n%secret  _key2 \n%secret PIN\n");
  EXPECT_TRUE(script.Ok());
  EXPECT_EQ(script.Secrets(), (std::set<std::string>{"PIN", "_key2"}));
  EXPECT_TRUE(script.Items().empty());
}

struct TProblemCase {
  const char* name;
  std::string script;
  std::vector<std::string> problems;  // "LINE: message"
};

// Each row gives the complete list, so a line it does not name must raise no problem. Rows with
// several bad lines also show that one fault does not stop the reading.
TEST(TestScriptProblems, EachIsReportedAtItsLine) {
  // The two rules below are the shared tails of several messages; the rows put the quoted text in
  // front, such as '5h' or '1A'.
  const std::string durationRule =
      " is not a duration: a whole number and ms, s or min, such as 500ms, 5s or 2min";
  const std::string nameRule =
      " is not a variable name: a letter or '_', then letters, digits or '_'";
  // A number too big for any integer type must be reported as too long, not as malformed or
  // wrapped round: see the row with 99999999999999999999999s. Zero is refused for a timeout,
  // though %sleep and %pace take it. In "bad retries" the last %retry is valid, as 00010000 is
  // 10000, and it draws no complaint about a second one: the refused ones before it do not count
  // as waiting for a step.
  for (const TProblemCase& c : {
           TProblemCase{"unknown escape",
                        "# x\nA\\q\n",
                        {"2: unknown escape \\q: write \\\\ for a backslash"}},
           TProblemCase{"escape at the end",
                        "AT\\\n",
                        {"1: a '\\' ends the line: write \\\\ for a backslash"}},
           TProblemCase{"short hex escape",
                        "\\x4\n< \\xg0\n",
                        {"1: \\x needs two hex digits, such as \\x1b",
                         "2: \\x needs two hex digits, such as \\x1b"}},
           TProblemCase{"no line end inside",
                        "a\\cb\n",
                        {"1: \\c must end the line: it sends the line without its line end"}},
           TProblemCase{"no line end elsewhere",
                        "< a\\c\n%say b\\c\n",
                        {"1: \\c is only for the end of a line to send",
                         "2: \\c is only for the end of a line to send"}},
           TProblemCase{"unclosed variable",
                        "a ${X\n< /${Y/\n",
                        {"1: an unclosed ${: write \\$ for a dollar sign",
                         "2: an unclosed ${: write \\$ for a dollar sign"}},
           TProblemCase{"bad variable names",
                        "${1A}\n< ${}\n%set 2=x\n%secret a-b\n",
                        {"1: '1A'" + nameRule, "2: ''" + nameRule, "3: '2'" + nameRule,
                         "4: 'a-b'" + nameRule}},
           TProblemCase{"no blank after the mark",
                        "a\n<OK\n<!\n<\n<5s\n",
                        {"2: '<' needs a blank and a pattern after it",
                         "3: '<!' needs a blank and a pattern after it",
                         "4: '<' needs a blank and a pattern after it",
                         "5: '<5s' needs a blank and a pattern after it"}},
           TProblemCase{"empty pattern",
                        "a\n< \n<! \n",
                        {"2: '<' needs a blank and a pattern after it",
                         "3: '<!' needs a blank and a pattern after it"}},
           TProblemCase{
               "tab after the mark", "<\tOK\n", {"1: '<' needs a blank and a pattern after it"}},
           TProblemCase{"forbidden with a timeout",
                        "a\n<!5s ERROR\n",
                        {"2: '<!' takes no timeout: it holds while the step runs"}},
           TProblemCase{"bad own timeouts",
                        "a\n<5 x\n<5h x\n<0s x\n<1441min x\n",
                        {"2: '5'" + durationRule, "3: '5h'" + durationRule,
                         "4: '0s' is no timeout: it must be more than 0",
                         "5: '1441min' is too long: at most 24 h (1440min)"}},
           TProblemCase{"unclosed expression",
                        "< /usr\n< /\n",
                        {"1: no '/' closes the regular expression: write \\x2f for a text that "
                         "starts with '/'",
                         "2: no '/' closes the regular expression: write \\x2f for a text that "
                         "starts with '/'"}},
           TProblemCase{"unknown flag",
                        "< /a/g\n< /b/ix\n",
                        {"1: unknown flag 'g' after the regular expression: 'i' (ignore case) is "
                         "the only one",
                         "2: unknown flag 'x' after the regular expression: 'i' (ignore case) is "
                         "the only one"}},
           TProblemCase{"a group that is no variable",
                        "< /(?<\xC3\xA9>x)/\n",
                        {"1: the group name '\\xC3\\xA9'" + nameRule}},
           TProblemCase{"empty expression",
                        "< //i\n",
                        {"1: an empty regular expression: it would match every line"}},
           TProblemCase{"unknown settings",
                        "%foo 1\n%\n%Timeout 5s\n%timeout5s\n",
                        {"1: unknown setting '%foo'", "2: a '%' with no setting after it",
                         "3: unknown setting '%Timeout'", "4: unknown setting '%timeout5s'"}},
           TProblemCase{"bad durations",
                        "%timeout 5\n%timeout 5h\n%timeout -1s\n%timeout 0s\n%timeout\n%pace 1.5s\n"
                        "%sleep 5 s\n%sleep 86400001ms\n%timeout 99999999999999999999999s\n",
                        {"1: '5'" + durationRule, "2: '5h'" + durationRule,
                         "3: '-1s'" + durationRule, "4: '0s' is no timeout: it must be more than 0",
                         "5: '%timeout' needs a duration, such as 500ms, 5s or 2min",
                         "6: '1.5s'" + durationRule, "7: '5 s'" + durationRule,
                         "8: '86400001ms' is too long: at most 24 h (1440min)",
                         "9: '99999999999999999999999s' is too long: at most 24 h (1440min)"}},
           TProblemCase{"bad newline",
                        "%newline CRLF2\n%newline\n",
                        {"1: '%newline' takes CR, LF or CRLF, not 'CRLF2'",
                         "2: '%newline' takes CR, LF or CRLF"}},
           TProblemCase{"bad retries",
                        "%retry 3\n%retry 3 each 1s\n%retry 0 every 1s\n%retry 10001 every 1s\n"
                        "%retry x every 1s\n%retry 3 every 1h\n%retry 00010000 every 1s\na\n",
                        {"1: '%retry' takes N every DURATION, such as 3 every 1s",
                         "2: '%retry' takes N every DURATION, such as 3 every 1s",
                         "3: '%retry' takes from 1 to 10000 tries, not '0'",
                         "4: '%retry' takes from 1 to 10000 tries, not '10001'",
                         "5: '%retry' takes N every DURATION, such as 3 every 1s",
                         "6: '1h'" + durationRule}},
           TProblemCase{"retry with no step after it",
                        "a\n%retry 2 every 1s\n%say done\n",
                        {"2: '%retry' has no step after it to retry"}},
           TProblemCase{
               "two retries for one step",
               "%retry 2 every 1s\n%retry 3 every 1s\na\n",
               {"2: a second '%retry' before a step: the one at line 1 is for the same step"}},
           TProblemCase{"bad set and secret",
                        "%set X\n%set =1\n%secret\n",
                        {"1: '%set' needs NAME=VALUE", "2: ''" + nameRule,
                         "3: '%secret' needs a variable name"}},
           TProblemCase{"a setting's text",
                        "%say \\q\n%set A=\\q\n%fail \\q\n%fail /(/\n",
                        {"1: unknown escape \\q: write \\\\ for a backslash",
                         "2: unknown escape \\q: write \\\\ for a backslash",
                         "3: unknown escape \\q: write \\\\ for a backslash",
                         "4: a regular expression does not compile: missing closing parenthesis at "
                         "offset 1"}},
           TProblemCase{
               "control bytes in messages", "%a\x01\xff\n", {"1: unknown setting '%a\\x01\\xFF'"}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProblemLines(Parsed(c.script).Problems()), c.problems);
  }
}

TEST(TestScriptProblems, AllAreCollectedInLineOrder) {
  const TTestScript script = Parsed(
      "A\\q \\z ${1}\n"
      "< /(/\n"
      "# a comment counts\n"
      "\n"
      "%retry 2 every 1s\n"  // no step after it: found at the end, reported at its line
      "%timeout 5h\n"
      "%bogus\n");
  EXPECT_FALSE(script.Ok());
  const std::vector<std::string> problems = ProblemLines(script.Problems());
  // Must be an ASSERT, as the checks below index up to 6.
  ASSERT_EQ(problems.size(), 7u) << ::testing::PrintToString(problems);
  EXPECT_EQ(problems[0], "1: unknown escape \\q: write \\\\ for a backslash");
  EXPECT_EQ(problems[1], "1: unknown escape \\z: write \\\\ for a backslash");
  // Here and below a prefix is compared where the rest of the message is checked elsewhere or
  // comes from the expression library. What matters in this test is the line and the order.
  EXPECT_EQ(problems[2].substr(0, 6), "1: '1'");
  EXPECT_EQ(problems[3].substr(0, 42), "2: a regular expression does not compile: ");
  EXPECT_EQ(problems[4], "5: '%retry' has no step after it to retry");
  EXPECT_EQ(problems[5].substr(0, 8), "6: '5h' ");
  EXPECT_EQ(problems[6], "7: unknown setting '%bogus'");
  EXPECT_EQ(script.ProblemText(script.Problems()[6]), "t.tts:7: unknown setting '%bogus'");
}

// Both sides of the limit: 4096 bytes are read as a send, 4097 are a problem. The line feed is not
// part of the length.
TEST(TestScriptProblems, ALongLineIsReportedAndTheNextLineIsRead) {
  const std::string longest(TTestScript::kMaxLineBytes, 'a');
  const TTestScript script = Parsed("AT\n" + longest + "b\n" + longest + "\n< OK\n");
  EXPECT_EQ(ProblemLines(script.Problems()),
            std::vector<std::string>{"2: a line longer than 4096 bytes"});
  ASSERT_EQ(script.Items().size(), 2u);
  EXPECT_EQ(script.Items()[1].line, 3);
  EXPECT_EQ(script.Items()[1].send->Expand({}), longest);
  EXPECT_EQ(script.Items()[1].expectations.front().line, 4);
}

TEST(TestScriptPatterns, ExpressionsAreCompiledAndNameTheirCaptures) {
  const TTestScript script = Parsed(
      "< /^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$/\n"
      "< /ok/i\n"
      "< /^${rssi} (?<next>x)/\n"
      "< plain\n"
      "< /(?J)(?<one>x)|(?<one>y)/\n");
  // All five lines are expectations with no send or setting between them, so they form one waiting
  // step and can be taken from the first item.
  ASSERT_TRUE(script.Ok()) << script.Problems().front().message;
  const std::vector<TExpectation>& expectations = script.Items().front().expectations;
  ASSERT_EQ(expectations.size(), 5u);

  const TScriptPattern& csq = expectations[0].pattern;
  // compiled is empty for plain text and for an expression with variables, so it has to be checked
  // before it is used.
  ASSERT_TRUE(csq.compiled);
  EXPECT_EQ(csq.compiled->Match("+CSQ: 17,99"), TRegularExpression::TMatch::kMatch);
  EXPECT_EQ(csq.captures, (std::vector<std::string>{"rssi", "ber"}));
  EXPECT_EQ(csq.line, 1);

  ASSERT_TRUE(expectations[1].pattern.compiled);
  EXPECT_EQ(expectations[1].pattern.compiled->Match("OK"), TRegularExpression::TMatch::kMatch);

  // With a variable, each run compiles it: the value matches as plain text.
  const TScriptPattern& withVariable = expectations[2].pattern;
  EXPECT_FALSE(withVariable.compiled);
  // The names of the captures are known without a compiled expression, as the check for undefined
  // variables needs them before any run.
  EXPECT_EQ(withVariable.captures, std::vector<std::string>{"next"});
  // Escape is applied to the value, so '1+' matches as those two characters. Put in raw it would
  // mean "one or more 1", and '11 x' would match as well.
  const TRegularExpression expanded(
      withVariable.text.Expand({{"rssi", "1+"}}, &TRegularExpression::Escape));
  EXPECT_EQ(expanded.Match("1+ x"), TRegularExpression::TMatch::kMatch);
  EXPECT_EQ(expanded.Match("11 x"), TRegularExpression::TMatch::kNoMatch);

  EXPECT_FALSE(expectations[3].pattern.compiled);
  EXPECT_TRUE(expectations[3].pattern.captures.empty());
  // (?J) allows one name for two groups; the name is listed once.
  EXPECT_EQ(expectations[4].pattern.captures, std::vector<std::string>{"one"});
}

// The fault is found while reading, before A has a value. The offset does not count in the line as
// written: '${A}(' has five characters, but the expected offset is 2, with the variable taking up
// one.
TEST(TestScriptPatterns, AnExpressionWithVariablesMustCompileToo) {
  EXPECT_EQ(
      ProblemLines(Parsed("< /${A}(/\n").Problems()),
      std::vector<std::string>{
          "1: a regular expression does not compile: missing closing parenthesis at offset 2"});
}

TEST(TestScriptText, ShowsAndExpandsWhatWasWritten) {
  const TTestScript script = Parsed("< a'${B}\\x41\n<! /x${B}\\$/i\n");
  ASSERT_TRUE(script.Ok());
  const TScriptItem& step = script.Items().front();
  const TScriptPattern& text = step.expectations[0].pattern;
  const TScriptPattern& expression = step.expectations[1].pattern;
  // Plain text is shown with its escapes resolved (\x41 as A) and a quote inside left as it is; an
  // expression is shown as written, with its slashes and flag.
  EXPECT_EQ(text.Shown(), "'a'${B}A'");
  EXPECT_EQ(expression.Shown(), "/x${B}\\$/i");
  EXPECT_TRUE(text.text.HasVariables());
  EXPECT_EQ(text.text.Expand({{"B", "."}}), "a'.A");
  // A variable without a value expands to nothing and raises no error, so a missing one has to be
  // found beforehand with UndefinedVariables.
  EXPECT_EQ(text.text.Expand({}), "a'A");
  // Escape touches the value alone: '.' becomes '\.', while the '\$' written in the expression is
  // not escaped a second time.
  EXPECT_EQ(expression.text.Expand({{"B", "."}}, &TRegularExpression::Escape), "x\\.\\$");
  EXPECT_FALSE(Parsed("a\n").Items().front().send->HasVariables());
  EXPECT_TRUE(step.Expects());

  const TTestScript forbiddenOnly = Parsed("a\n<! ERROR\n");
  // A step with nothing but forbidden patterns does not count as expecting: there is no reply it
  // waits for.
  EXPECT_FALSE(forbiddenOnly.Items().front().Expects());
}

// outside holds the names of variables given from elsewhere, without values: the check is about
// whether a name is defined, not what it holds.
struct TUndefinedCase {
  const char* name;
  std::string script;
  std::set<std::string> outside;
  std::vector<std::string> problems;
};

// Builds the whole message, so a row gives just the line and the name, and a change of wording is
// made in one place.
std::string Undefined(int Line, const std::string& Name) {
  return std::to_string(Line) + ": ${" + Name + "} is not defined: give it with --var " + Name +
         "=VALUE, on the hosts-file line, with %set or capture it";
}

TEST(TestScriptVariables, EachUseNeedsADefinitionBeforeIt) {
  for (const TUndefinedCase& c : {
           // A %fail is checked where it is written and reported once, even when two steps carry
           // it and a later %set defines the name. A name used twice on one line is reported once
           // too: '%say ${A}${B}${A}' gives one problem for A.
           TUndefinedCase{"from outside", "AT+CPIN=${PIN}\n", {"PIN"}, {}},
           TUndefinedCase{"nowhere", "AT+CPIN=${PIN}\n", {"OTHER"}, {Undefined(1, "PIN")}},
           TUndefinedCase{"set before", "%set PIN=1\n${PIN}\n", {}, {}},
           TUndefinedCase{"set after", "${PIN}\n%set PIN=1\n", {}, {Undefined(1, "PIN")}},
           TUndefinedCase{
               "set from itself", "%set A=${A}x\n%set B=${A}\n", {}, {Undefined(1, "A")}},
           TUndefinedCase{"captured by an earlier step", "AT\n< /(?<id>\\d+)/\nATD${id}\n", {}, {}},
           TUndefinedCase{"captured by the same step",
                          "AT${id}\n< /(?<id>\\d+)/\n< /x${id}(?<other>.)/\n< ${other}\n",
                          {},
                          {Undefined(1, "id")}},
           TUndefinedCase{"a capture does not define itself",
                          "< /(?<id>\\d)${id}/\n",
                          {},
                          {Undefined(1, "id")}},
           TUndefinedCase{"a forbidden capture defines nothing",
                          "a\n<! /(?<e>E)/\nb${e}\n",
                          {},
                          {Undefined(3, "e")}},
           TUndefinedCase{"a fail pattern at its line, once",
                          "%fail ${ERR}\n%set ERR=x\na\nb\n",
                          {},
                          {Undefined(1, "ERR")}},
           TUndefinedCase{
               "a fail pattern after its definition", "%set ERR=x\n%fail /${ERR}/\na\n", {}, {}},
           TUndefinedCase{"say, in line order",
                          "%say ${A}${B}${A}\n< ${C}\n",
                          {"B"},
                          {Undefined(1, "A"), Undefined(2, "C")}},
           TUndefinedCase{"the fail pattern's line comes first",
                          "%fail ${F}\n%say ${S}\na\n",
                          {},
                          {Undefined(1, "F"), Undefined(2, "S")}},
       }) {
    SCOPED_TRACE(c.name);
    const TTestScript script = Parsed(c.script);
    // An undefined variable is no parse problem, so each script here must be Ok() first.
    ASSERT_TRUE(script.Ok()) << script.Problems().front().message;
    EXPECT_EQ(ProblemLines(script.UndefinedVariables(c.outside)), c.problems);
  }
}

TEST(TestScriptFile, ReadsAsTheTextWouldParse) {
  QTemporaryDir folder;
  // Lines longer than the longest come in pieces from the file: one problem each, however long.
  const std::string text = "AT\r\n" + std::string(3 * TTestScript::kMaxLineBytes, 'a') + "\n" +
                           std::string(TTestScript::kMaxLineBytes + 1, 'b') + "\n" +
                           std::string(TTestScript::kMaxLineBytes, 'c') + "\n< OK\n" +
                           std::string(TTestScript::kMaxLineBytes, 'd');
  // The text has six lines: the runs of 'a' and 'b' are over the limit, those of 'c' and 'd'
  // exactly at it. The last has no line feed, so the end of the file must close it.
  const std::string path = WriteTestFile(folder, "modem.tts", text);
  const TTestScript read = TTestScript::Read(path);
  // Parsed under the file's path, so the two scripts differ only in where their text came from.
  const TTestScript parsed = TTestScript::Parse(text, path);
  EXPECT_EQ(read.Path(), path);
  EXPECT_EQ(ProblemLines(read.Problems()),
            (std::vector<std::string>{"2: a line longer than 4096 bytes",
                                      "3: a line longer than 4096 bytes"}));
  EXPECT_EQ(ProblemLines(read.Problems()), ProblemLines(parsed.Problems()));
  EXPECT_EQ(Transcript(read), Transcript(parsed));
  ASSERT_EQ(read.Items().size(), 3u);
  EXPECT_EQ(read.Items()[2].line, 6);
}

// Read does not throw for a missing file; the failure comes back as a problem, so a caller handles
// it like a fault in the script.
TEST(TestScriptFile, AFileThatCannotBeReadIsOneProblem) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/missing.tts";
  const TTestScript script = TTestScript::Read(path);
  ASSERT_EQ(script.Problems().size(), 1u);
  EXPECT_EQ(script.Problems().front().line, 0);
  EXPECT_EQ(script.ProblemText(script.Problems().front()),
            path + ": cannot read the test script: No such file or directory");
  EXPECT_TRUE(script.Items().empty());
}

// The name alone decides, by its end: none of these files is created here. 'tts' without a dot is
// no match, and neither is '.tts' in the middle of a name.
TEST(TestScriptFile, OnlyATtsNameIsATestScript) {
  EXPECT_TRUE(TTestScript::IsTestScriptPath("/benches/modem.tts"));
  EXPECT_TRUE(TTestScript::IsTestScriptPath("a.b.tts"));
  EXPECT_FALSE(TTestScript::IsTestScriptPath("at.txt"));
  EXPECT_FALSE(TTestScript::IsTestScriptPath("modem.tts.txt"));
  EXPECT_FALSE(TTestScript::IsTestScriptPath("tts"));
}

}  // namespace
