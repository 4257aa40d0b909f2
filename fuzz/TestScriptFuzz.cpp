// Fuzz target for the reader of test scripts.
//
// The input is the script's text. Reading it must not fail however broken it is, and what it gives
// must hold together: every problem names a line of the text (or 0, the text as a whole), the
// problems come in the order of their lines, and a script without problems has every item and
// expectation on a line of the text, and every regular expression without variables compiled.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestScript.h"

namespace {

// The lines of the text by the command-file text rules: Ctrl-Z ends it, carriage returns are no
// part of it, and a last line without its line feed counts too.
std::int32_t LineCount(std::string Text) {
  Text.erase(std::find(Text.begin(), Text.end(), '\x1a'), Text.end());
  Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end());
  const auto lineFeeds = std::count(Text.begin(), Text.end(), '\n');
  return static_cast<std::int32_t>(lineFeeds + (!Text.empty() && Text.back() != '\n' ? 1 : 0));
}

void Require(bool Holds) {
  if (!Holds) {
    std::abort();
  }
}

void RequireInOrder(const std::vector<TTestScript::TProblem>& Problems, std::int32_t Lines) {
  std::int32_t previous = 0;
  for (const TTestScript::TProblem& problem : Problems) {
    Require(problem.line >= previous && problem.line <= Lines && !problem.message.empty());
    previous = problem.line;
  }
}

bool OnALine(std::int32_t Line, std::int32_t Lines) {
  return Line >= 1 && Line <= Lines;
}

void RequireCompiled(const TScriptPattern& Pattern, std::int32_t Lines) {
  Require(OnALine(Pattern.line, Lines));
  if (Pattern.kind == TScriptPattern::TKind::kRegex && !Pattern.text.HasVariables()) {
    Require(Pattern.compiled.has_value() && Pattern.compiled->IsValid());
  }
}

void RequireSound(const TScriptItem& Item, std::int32_t Lines) {
  Require(OnALine(Item.line, Lines));
  for (const TExpectation& expectation : Item.expectations) {
    Require(OnALine(expectation.line, Lines) && expectation.line >= Item.line);
    RequireCompiled(expectation.pattern, Lines);
  }
  for (const TScriptPattern& fail : Item.failPatterns) {
    RequireCompiled(fail, Lines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const TTestScript script = TTestScript::Parse(text, "fuzz.tts");
  const std::int32_t lines = LineCount(text);
  RequireInOrder(script.Problems(), lines);
  if (!script.Ok()) {
    return 0;
  }
  for (const TScriptItem& item : script.Items()) {
    RequireSound(item, lines);
  }
  RequireInOrder(script.UndefinedVariables({}), lines);
  return 0;
}
