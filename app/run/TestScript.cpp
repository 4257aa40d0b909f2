#include "TestScript.h"

#include <algorithm>
#include <utility>

#include "ControlBytes.h"
#include "TextFile.h"

namespace {

using std::chrono::milliseconds;
using TProblems = std::vector<std::string>;

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = 26;  // Ctrl-Z, as TTextFile takes it
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kDurationRule[] = "a whole number and ms, s or min, such as 500ms, 5s or 2min";

bool IsBlank(char c) {
  return c == kBlank || c == kTab;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsBlankLine(std::string_view Line) {
  return std::all_of(Line.begin(), Line.end(), IsBlank);
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && IsBlank(Text.back())) {
    Text.remove_suffix(1);
  }
  return Text;
}

// Script text inside a message: on one line whatever bytes it holds.
std::string Quoted(std::string_view Text) {
  return "'" + EscapeControlAndHighBytes(Text) + "'";
}

std::string NotAName(std::string_view Name) {
  return Quoted(Name) + " is not a variable name: " + kVariableNameRule;
}

std::string Lower(std::string_view Text) {
  std::string lower(Text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// The number the digits write, or Cap when it is larger: however many digits, no overflow.
std::int64_t CappedNumber(std::string_view Digits, std::int64_t Cap) {
  std::int64_t number = 0;
  for (const char digit : Digits) {
    number = std::min(number * 10 + (digit - '0'), Cap);
  }
  return number;
}

// Whether a wait of no time at all makes sense: a pause may be nothing, a timeout may not.
enum class TZero { kAllowed, kRefused };

// A whole number and its unit. Every duration is at most a day, so that it fits the 32-bit
// millisecond clocks the runs keep.
std::optional<milliseconds> ParseDuration(std::string_view Text, TZero Zero, TProblems& Problems) {
  const std::size_t digits = std::min(Text.find_first_not_of("0123456789"), Text.size());
  constexpr std::int64_t kBeyondLongest = TTestScript::kLongestDuration.count() + 1;
  const std::int64_t count = CappedNumber(Text.substr(0, digits), kBeyondLongest);
  static constexpr std::pair<std::string_view, std::int64_t> kUnits[] = {
      {"ms", 1}, {"s", 1000}, {"min", 60 * 1000}};
  const auto unit = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& Unit) {
    return Unit.first == Text.substr(digits);
  });
  if (digits == 0 || unit == std::end(kUnits)) {
    Problems.push_back(Quoted(Text) + " is not a duration: " + kDurationRule);
    return std::nullopt;
  }
  const milliseconds duration{std::min(count * unit->second, kBeyondLongest)};
  if (duration > TTestScript::kLongestDuration) {
    Problems.push_back(Quoted(Text) + " is too long: at most 24 h (1440min)");
    return std::nullopt;
  }
  if (duration.count() == 0 && Zero == TZero::kRefused) {
    Problems.push_back(Quoted(Text) + " is no timeout: it must be more than 0");
    return std::nullopt;
  }
  return duration;
}

void AppendBytes(TScriptText& Text, std::string_view Bytes) {
  if (Bytes.empty()) {
    return;
  }
  if (Text.parts.empty() || Text.parts.back().variable) {
    Text.parts.push_back({false, std::string()});
  }
  Text.parts.back().text += Bytes;
}

// The reference "${NAME}" that starts at Text[Dollar]: where the text goes on after it.
std::size_t ReadVariable(std::string_view Text, std::size_t Dollar, TScriptText& Target,
                         TProblems& Problems) {
  const std::size_t close = Text.find('}', Dollar + 2);
  if (close == std::string_view::npos) {
    Problems.push_back("an unclosed ${: write \\$ for a dollar sign");
    return Text.size();
  }
  const std::string_view name = Text.substr(Dollar + 2, close - Dollar - 2);
  if (IsVariableName(name)) {
    Target.parts.push_back({true, std::string(name)});
  } else {
    Problems.push_back(NotAName(name));
  }
  return close + 1;
}

bool StartsVariable(std::string_view Text, std::size_t At) {
  return Text[At] == '$' && At + 1 < Text.size() && Text[At + 1] == '{';
}

int HexValue(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Where the text may end in \c: only a line to send has a line end to leave out.
enum class TLineEndEscape { kAllowed, kRefused };

// The escape that starts at Text[Backslash], its bytes appended to Target: where the text goes
// on after it.
std::size_t ReadEscape(std::string_view Text, std::size_t Backslash, TLineEndEscape LineEnd,
                       TScriptText& Target, bool& NoLineEnd, TProblems& Problems) {
  if (Backslash + 1 == Text.size()) {
    Problems.push_back("a '\\' ends the line: write \\\\ for a backslash");
    return Text.size();
  }
  const char c = Text[Backslash + 1];
  constexpr std::string_view kSelf = "\\$#<%";
  constexpr std::string_view kNamed = "rnt";
  constexpr std::string_view kNamedBytes = "\r\n\t";
  if (kSelf.find(c) != std::string_view::npos) {
    AppendBytes(Target, std::string_view(&c, 1));
  } else if (const std::size_t named = kNamed.find(c); named != std::string_view::npos) {
    AppendBytes(Target, kNamedBytes.substr(named, 1));
  } else if (c == 'x') {
    const int high = Backslash + 2 < Text.size() ? HexValue(Text[Backslash + 2]) : -1;
    const int low = Backslash + 3 < Text.size() ? HexValue(Text[Backslash + 3]) : -1;
    if (high < 0 || low < 0) {
      Problems.push_back("\\x needs two hex digits, such as \\x1b");
      return Backslash + 2;
    }
    const char byte = static_cast<char>(high * 16 + low);
    AppendBytes(Target, std::string_view(&byte, 1));
    return Backslash + 4;
  } else if (c == 'c' && LineEnd == TLineEndEscape::kRefused) {
    Problems.push_back("\\c is only for the end of a line to send");
  } else if (c == 'c' && Backslash + 2 < Text.size()) {
    Problems.push_back("\\c must end the line: it sends the line without its line end");
  } else if (c == 'c') {
    NoLineEnd = true;
  } else {
    Problems.push_back("unknown escape \\" + EscapeControlAndHighBytes(std::string_view(&c, 1)) +
                       ": write \\\\ for a backslash");
  }
  return Backslash + 2;
}

// A text of the script, its escapes decoded and its variables found.
TScriptText DecodeText(std::string_view Text, TLineEndEscape LineEnd, bool& NoLineEnd,
                       TProblems& Problems) {
  TScriptText decoded;
  std::size_t at = 0;
  while (at < Text.size()) {
    // Plain bytes go in as runs, up to the next byte that means something.
    const std::size_t special = std::min(Text.find_first_of("\\$", at), Text.size());
    AppendBytes(decoded, Text.substr(at, special - at));
    at = special;
    if (at == Text.size()) {
      break;
    }
    if (Text[at] == '\\') {
      at = ReadEscape(Text, at, LineEnd, decoded, NoLineEnd, Problems);
    } else if (StartsVariable(Text, at)) {
      at = ReadVariable(Text, at, decoded, Problems);
    } else {
      AppendBytes(decoded, "$");
      ++at;
    }
  }
  return decoded;
}

TScriptText DecodeText(std::string_view Text, TProblems& Problems) {
  bool noLineEnd = false;
  return DecodeText(Text, TLineEndEscape::kRefused, noLineEnd, Problems);
}

// A regular expression as written, but for its variables: a backslash keeps the byte after it
// (so "\${" is the engine's own text), which is how the engine reads it too.
TScriptText SplitExpression(std::string_view Source, TProblems& Problems) {
  TScriptText split;
  std::size_t at = 0;
  while (at < Source.size()) {
    if (Source[at] == '\\') {
      AppendBytes(split, Source.substr(at, 2));
      at += 2;
    } else if (StartsVariable(Source, at)) {
      at = ReadVariable(Source, at, split, Problems);
    } else {
      AppendBytes(split, Source.substr(at, 1));
      ++at;
    }
  }
  return split;
}

// A stand-in for each variable: whether the expression compiles does not depend on the values,
// which match as plain text.
std::map<std::string, std::string> StandIns(const TScriptText& Source) {
  std::map<std::string, std::string> standIns;
  for (const TScriptText::TPart& part : Source.parts) {
    if (part.variable) {
      standIns[part.text] = "x";
    }
  }
  return standIns;
}

void CompileExpression(TScriptPattern& Pattern, TProblems& Problems) {
  const bool hasVariables = Pattern.text.HasVariables();
  TRegularExpression expression = Pattern.Expression(StandIns(Pattern.text));
  if (!expression.IsValid()) {
    Problems.push_back("a regular expression does not compile: " + expression.ErrorText());
    return;
  }
  // With (?J) two groups may share a name: the variable is one.
  for (const std::string& name : expression.GroupNames()) {
    if (!IsVariableName(name)) {
      Problems.push_back("the group name " + NotAName(name));
    } else if (std::find(Pattern.captures.begin(), Pattern.captures.end(), name) ==
               Pattern.captures.end()) {
      Pattern.captures.push_back(name);
    }
  }
  if (!hasVariables) {
    Pattern.compiled = std::move(expression);
  }
}

// "/source/flags": the last slash closes the expression, so the expression may hold slashes.
void ReadExpression(std::string_view Text, TScriptPattern& Pattern, TProblems& Problems) {
  Pattern.kind = TScriptPattern::TKind::kRegex;
  const std::size_t close = Text.rfind('/');
  if (close == 0) {
    Problems.push_back(
        "no '/' closes the regular expression: write \\x2f for a text that starts with '/'");
    return;
  }
  for (const char flag : Text.substr(close + 1)) {
    if (flag != 'i') {
      Problems.push_back("unknown flag " + Quoted(std::string_view(&flag, 1)) +
                         " after the regular expression: 'i' (ignore case) is the only one");
      return;
    }
    Pattern.ignoreCase = true;
  }
  const std::string_view source = Text.substr(1, close - 1);
  if (source.empty()) {
    Problems.push_back("an empty regular expression: it would match every line");
    return;
  }
  const std::size_t known = Problems.size();
  Pattern.text = SplitExpression(source, Problems);
  // An expression whose variables are unreadable has nothing sound to compile.
  if (Problems.size() == known) {
    CompileExpression(Pattern, Problems);
  }
}

// What follows the one blank after "<" or "%fail": the pattern, all of it.
TScriptPattern ReadPattern(std::string_view Text, std::int32_t Line, TProblems& Problems) {
  TScriptPattern pattern;
  pattern.line = Line;
  if (Text.front() == '/') {
    ReadExpression(Text, pattern, Problems);
  } else {
    pattern.text = DecodeText(Text, Problems);
  }
  return pattern;
}

}  // namespace

bool IsVariableName(std::string_view Name) {
  return !Name.empty() && IsLetter(Name.front()) &&
         std::all_of(Name.begin(), Name.end(), [](char c) { return IsLetter(c) || IsDigit(c); });
}

bool TScriptText::HasVariables() const {
  return std::any_of(parts.begin(), parts.end(), [](const TPart& Part) { return Part.variable; });
}

namespace {

std::string Expanded(const TScriptText& Text, const std::map<std::string, std::string>& Values,
                     std::string (*EscapeValue)(std::string_view), bool ShowMissing) {
  std::string expanded;
  for (const TScriptText::TPart& part : Text.parts) {
    if (!part.variable) {
      expanded += part.text;
    } else if (const auto value = Values.find(part.text); value != Values.end()) {
      expanded += EscapeValue != nullptr ? EscapeValue(value->second) : value->second;
    } else if (ShowMissing) {
      expanded += "${" + part.text + "}";
    }
  }
  return expanded;
}

}  // namespace

std::string TScriptText::Expand(const std::map<std::string, std::string>& Values,
                                std::string (*EscapeValue)(std::string_view)) const {
  return Expanded(*this, Values, EscapeValue, false);
}

std::string TScriptText::ExpandShown(const std::map<std::string, std::string>& Values,
                                     std::string (*EscapeValue)(std::string_view)) const {
  return Expanded(*this, Values, EscapeValue, true);
}

std::string TScriptText::Written() const {
  return ExpandShown({});
}

std::string TScriptPattern::Shown(const std::map<std::string, std::string>& Values) const {
  if (kind == TKind::kText) {
    return "'" + text.ExpandShown(Values) + "'";
  }
  return "/" + text.ExpandShown(Values, &TRegularExpression::Escape) + "/" +
         (ignoreCase ? "i" : "");
}

TRegularExpression TScriptPattern::Expression(
    const std::map<std::string, std::string>& Values) const {
  return TRegularExpression(
      text.Expand(Values, &TRegularExpression::Escape),
      ignoreCase ? TRegularExpression::TCase::kIgnored : TRegularExpression::TCase::kSensitive);
}

bool TScriptItem::Expects() const {
  return std::any_of(expectations.begin(), expectations.end(),
                     [](const TExpectation& Expectation) { return !Expectation.forbidden; });
}

// Reads a script a line at a time, keeping the settings in force and the step that "<" lines
// add to.
class TTestScriptReader {
 public:
  explicit TTestScriptReader(TTestScript& Script) : script_(Script) {}

  // One line, without its line feed or carriage returns.
  void Line(std::string_view Text);
  // One line longer than kMaxLineBytes: it counts, and is not read.
  void LongLine();
  void End();

 private:
  using TSetting = void (TTestScriptReader::*)(std::string_view);
  struct TSettingRow {
    std::string_view word;
    TSetting read;
    bool trimmed;  // blanks around the value do not count (all but those that take a text)
  };
  static const TSettingRow kSettings[];

  void Problem(std::string Message);
  void Problems(const TProblems& Messages);
  TScriptItem& AddItem(TScriptItem::TKind Kind);
  TScriptItem& AddStep();
  void Send(std::string_view Text);
  void Expectation(std::string_view Text);
  void Setting(std::string_view Text);

  void Timeout(std::string_view Value);
  void Fail(std::string_view Value);
  void Newline(std::string_view Value);
  void Pace(std::string_view Value);
  void Sleep(std::string_view Value);
  void Retry(std::string_view Value);
  void Set(std::string_view Value);
  void Secret(std::string_view Value);
  void Say(std::string_view Value);

  // A duration the setting needs: none is a problem too.
  std::optional<milliseconds> Duration(std::string_view Setting, std::string_view Value,
                                       TZero Zero);

  TTestScript& script_;
  std::int32_t line_ = 0;
  std::optional<std::size_t> step_;  // the step "<" lines add to: none after a "%" line
  milliseconds timeout_ = TTestScript::kDefaultTimeout;
  std::string lineEnd_ = "\n";
  std::optional<milliseconds> pace_;
  std::vector<TScriptPattern> failPatterns_;
  struct TRetry {
    std::int32_t line = 0;
    std::int32_t tries = 1;
    milliseconds every{0};
  };
  std::optional<TRetry> retry_;  // for the next step
};

// clang-format off
const TTestScriptReader::TSettingRow TTestScriptReader::kSettings[] = {
    {"timeout", &TTestScriptReader::Timeout, true},
    {"fail",    &TTestScriptReader::Fail,    false},
    {"newline", &TTestScriptReader::Newline, true},
    {"pace",    &TTestScriptReader::Pace,    true},
    {"sleep",   &TTestScriptReader::Sleep,   true},
    {"retry",   &TTestScriptReader::Retry,   true},
    {"set",     &TTestScriptReader::Set,     false},
    {"secret",  &TTestScriptReader::Secret,  true},
    {"say",     &TTestScriptReader::Say,     false},
};
// clang-format on

void TTestScriptReader::Problem(std::string Message) {
  script_.problems_.push_back({line_, std::move(Message)});
}

void TTestScriptReader::Problems(const TProblems& Messages) {
  for (const std::string& message : Messages) {
    Problem(message);
  }
}

TScriptItem& TTestScriptReader::AddItem(TScriptItem::TKind Kind) {
  TScriptItem& item = script_.items_.emplace_back();
  item.kind = Kind;
  item.line = line_;
  return item;
}

TScriptItem& TTestScriptReader::AddStep() {
  TScriptItem& step = AddItem(TScriptItem::TKind::kStep);
  step.failPatterns = failPatterns_;
  step.pace = pace_;
  if (retry_) {
    step.tries = retry_->tries;
    step.retryEvery = retry_->every;
    retry_.reset();
  }
  step_ = script_.items_.size() - 1;
  return step;
}

void TTestScriptReader::Line(std::string_view Text) {
  ++line_;
  if (line_ == 1 && Text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    Text.remove_prefix(kByteOrderMark.size());
  }
  if (IsBlankLine(Text) || Text.front() == '#') {
    return;
  }
  if (Text.front() == '<') {
    Expectation(Text);
  } else if (Text.front() == '%') {
    // A setting ends the step: a "<" after it waits on its own.
    step_.reset();
    Setting(Text.substr(1));
  } else {
    Send(Text);
  }
}

void TTestScriptReader::LongLine() {
  ++line_;
  Problem("a line longer than " + std::to_string(TTestScript::kMaxLineBytes) + " bytes");
}

void TTestScriptReader::End() {
  if (retry_) {
    script_.problems_.push_back({retry_->line, "'%retry' has no step after it to retry"});
  }
  // The one problem found after its line: every other came in the order of the lines.
  std::stable_sort(script_.problems_.begin(), script_.problems_.end(),
                   [](const auto& A, const auto& B) { return A.line < B.line; });
}

void TTestScriptReader::Send(std::string_view Text) {
  TProblems problems;
  bool noLineEnd = false;
  // A backslash alone is the way to write an empty line, which would be skipped as blank.
  const std::string_view written = Text == "\\" ? std::string_view() : Text;
  TScriptText send = DecodeText(written, TLineEndEscape::kAllowed, noLineEnd, problems);
  Problems(problems);
  TScriptItem& step = AddStep();
  step.send = std::move(send);
  step.lineEnd = noLineEnd ? "" : lineEnd_;
}

void TTestScriptReader::Expectation(std::string_view Text) {
  const bool forbidden = Text.size() > 1 && Text[1] == '!';
  const std::size_t markLength = forbidden ? 2 : 1;
  const std::size_t blank = std::min(Text.find(kBlank), Text.size());
  const std::string_view modifier = Text.substr(markLength, blank - markLength);
  const bool timed = !modifier.empty() && IsDigit(modifier.front());
  // The mark as a message names it: with its timeout, or without what is no part of it.
  const std::string mark = "'" + std::string(Text.substr(0, timed ? blank : markLength)) + "'";
  const std::string_view written = blank < Text.size() ? Text.substr(blank + 1) : "";
  if ((!modifier.empty() && !timed) || written.empty()) {
    Problem(mark + " needs a blank and a pattern after it");
    return;
  }
  TProblems problems;
  TExpectation expectation;
  expectation.line = line_;
  expectation.forbidden = forbidden;
  expectation.timeout = timeout_;
  if (timed && forbidden) {
    problems.push_back("'<!' takes no timeout: it holds while the step runs");
  } else if (timed) {
    expectation.timeout = ParseDuration(modifier, TZero::kRefused, problems).value_or(timeout_);
  }
  expectation.pattern = ReadPattern(written, line_, problems);
  Problems(problems);
  // Before any send, or after a setting, the expectation is a step of its own that only waits.
  TScriptItem& step = step_ ? script_.items_[*step_] : AddStep();
  step.expectations.push_back(std::move(expectation));
}

void TTestScriptReader::Setting(std::string_view Text) {
  const std::size_t end = std::min(Text.find_first_of(" \t"), Text.size());
  const std::string_view word = Text.substr(0, end);
  const std::string_view value = end < Text.size() ? Text.substr(end + 1) : "";
  const auto row = std::find_if(std::begin(kSettings), std::end(kSettings),
                                [&](const TSettingRow& Row) { return Row.word == word; });
  if (row == std::end(kSettings)) {
    Problem(word.empty() ? "a '%' with no setting after it"
                         : "unknown setting " + Quoted("%" + std::string(word)));
    return;
  }
  (this->*row->read)(row->trimmed ? Trimmed(value) : value);
}

std::optional<milliseconds> TTestScriptReader::Duration(std::string_view Setting,
                                                        std::string_view Value, TZero Zero) {
  if (Value.empty()) {
    Problem("'%" + std::string(Setting) + "' needs a duration, such as 500ms, 5s or 2min");
    return std::nullopt;
  }
  TProblems problems;
  const std::optional<milliseconds> duration = ParseDuration(Value, Zero, problems);
  Problems(problems);
  return duration;
}

void TTestScriptReader::Timeout(std::string_view Value) {
  timeout_ = Duration("timeout", Value, TZero::kRefused).value_or(timeout_);
}

void TTestScriptReader::Fail(std::string_view Value) {
  if (IsBlankLine(Value)) {
    failPatterns_.clear();
    return;
  }
  TProblems problems;
  failPatterns_.push_back(ReadPattern(Value, line_, problems));
  Problems(problems);
}

void TTestScriptReader::Newline(std::string_view Value) {
  static const std::pair<std::string_view, std::string_view> kEnds[] = {
      {"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"}};
  const std::string word = Lower(Value);
  for (const auto& [name, end] : kEnds) {
    if (word == name) {
      lineEnd_ = end;
      return;
    }
  }
  Problem("'%newline' takes CR, LF or CRLF" + (Value.empty() ? "" : ", not " + Quoted(Value)));
}

void TTestScriptReader::Pace(std::string_view Value) {
  if (const auto pace = Duration("pace", Value, TZero::kAllowed)) {
    pace_ = pace;
  }
}

void TTestScriptReader::Sleep(std::string_view Value) {
  if (const auto duration = Duration("sleep", Value, TZero::kAllowed)) {
    // The modem may still speak during the wait: the %fail patterns watch it there too.
    TScriptItem& sleep = AddItem(TScriptItem::TKind::kSleep);
    sleep.duration = *duration;
    sleep.failPatterns = failPatterns_;
  }
}

void TTestScriptReader::Retry(std::string_view Value) {
  // "N every DURATION", the words apart by blanks.
  std::vector<std::string_view> words;
  for (std::string_view rest = Value; !rest.empty(); rest = Trimmed(rest)) {
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    words.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (words.size() != 3 || words[1] != "every" ||
      !std::all_of(words[0].begin(), words[0].end(), IsDigit)) {
    Problem("'%retry' takes N every DURATION, such as 3 every 1s");
    return;
  }
  const auto tries = static_cast<std::int32_t>(CappedNumber(words[0], TTestScript::kMaxTries + 1));
  if (tries < 1 || tries > TTestScript::kMaxTries) {
    Problem("'%retry' takes from 1 to " + std::to_string(TTestScript::kMaxTries) + " tries, not " +
            Quoted(words[0]));
    return;
  }
  const auto every = Duration("retry", words[2], TZero::kAllowed);
  if (!every) {
    return;
  }
  if (retry_) {
    Problem("a second '%retry' before a step: the one at line " + std::to_string(retry_->line) +
            " is for the same step");
  }
  retry_ = TRetry{line_, tries, *every};
}

void TTestScriptReader::Set(std::string_view Value) {
  const std::size_t equals = Value.find('=');
  if (equals == std::string_view::npos) {
    Problem("'%set' needs NAME=VALUE");
    return;
  }
  const std::string_view name = Trimmed(Value.substr(0, equals));
  TProblems problems;
  if (!IsVariableName(name)) {
    problems.push_back(NotAName(name));
  }
  TScriptText text = DecodeText(Value.substr(equals + 1), problems);
  Problems(problems);
  TScriptItem& set = AddItem(TScriptItem::TKind::kSet);
  set.name = name;
  set.text = std::move(text);
}

void TTestScriptReader::Secret(std::string_view Value) {
  if (!IsVariableName(Value)) {
    Problem(Value.empty() ? "'%secret' needs a variable name" : NotAName(Value));
    return;
  }
  script_.secrets_.emplace(Value);
}

void TTestScriptReader::Say(std::string_view Value) {
  TProblems problems;
  TScriptText text = DecodeText(Value, problems);
  Problems(problems);
  AddItem(TScriptItem::TKind::kSay).text = std::move(text);
}

bool TTestScript::IsTestScriptPath(const std::string& Path) {
  constexpr std::string_view kExtension = ".tts";
  return Path.size() >= kExtension.size() &&
         std::string_view(Path).substr(Path.size() - kExtension.size()) == kExtension;
}

TTestScript TTestScript::Read(const std::string& Path) {
  TTestScript script;
  script.path_ = Path;
  TTextFile file;
  if (!file.Open(Path)) {
    script.readError_ = file.ErrorText();
    script.problems_.push_back({0, "cannot read the test script: " + script.readError_});
    return script;
  }
  TTestScriptReader reader(script);
  // A piece one byte longer than the longest line (its line feed aside) says the line is too
  // long; the pieces after it, up to its line feed, are the rest of that line.
  bool inLongLine = false;
  for (std::string piece; file.ReadLine(piece, kMaxLineBytes + 1);) {
    const bool ended = piece.back() == kLineFeed;
    if (ended) {
      piece.pop_back();
    }
    if (inLongLine) {
      inLongLine = !ended;
    } else if (piece.size() > kMaxLineBytes) {
      reader.LongLine();
      inLongLine = !ended;
    } else {
      reader.Line(piece);
    }
  }
  reader.End();
  return script;
}

TTestScript TTestScript::Parse(std::string_view Text, const std::string& Path) {
  TTestScript script;
  script.path_ = Path;
  // The text rules of TTextFile, so that a text reads as the file holding it would.
  std::string text(Text.substr(0, Text.find(kEndOfText)));
  text.erase(std::remove(text.begin(), text.end(), kCarriageReturn), text.end());
  TTestScriptReader reader(script);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(kLineFeed, start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.size() > kMaxLineBytes) {
      reader.LongLine();
    } else {
      reader.Line(line);
    }
    start = end + 1;
  }
  reader.End();
  return script;
}

std::string TTestScript::ProblemText(const TProblem& Problem) const {
  const std::string place = Problem.line == 0 ? path_ : path_ + ":" + std::to_string(Problem.line);
  return place + ": " + Problem.message;
}

std::vector<TTestScript::TProblem> TTestScript::ProblemsWith(
    const std::map<std::string, std::string>& Outside) const {
  if (!Ok()) {
    return problems_;
  }
  std::set<std::string> names;
  for (const auto& variable : Outside) {
    names.insert(variable.first);
  }
  return UndefinedVariables(names);
}

std::string TTestScript::ProblemsText(const std::vector<TProblem>& Problems) const {
  std::string text;
  for (const TProblem& problem : Problems) {
    text += (text.empty() ? "" : "\n") + ProblemText(problem);
  }
  return text;
}

namespace {

// The variables defined so far, each with the line that defines it: a use sees those of the lines
// before its own.
class TDefinitions {
 public:
  TDefinitions(const std::set<std::string>& Outside, std::vector<TTestScript::TProblem>& Problems)
      : outside_(Outside), problems_(Problems) {}

  void Define(const std::string& Name, std::int32_t Line) { defined_.emplace(Name, Line); }
  void Define(const TScriptPattern& Pattern, std::int32_t Line) {
    for (const std::string& name : Pattern.captures) {
      Define(name, Line);
    }
  }

  void Use(const TScriptText& Text, std::int32_t Line) {
    for (const TScriptText::TPart& part : Text.parts) {
      if (part.variable && !IsDefined(part.text, Line) &&
          reported_.emplace(Line, part.text).second) {
        problems_.push_back({Line, "${" + part.text + "} is not defined: give it with --var " +
                                       part.text +
                                       "=VALUE, on the hosts-file line, with %set or capture it"});
      }
    }
  }

 private:
  bool IsDefined(const std::string& Name, std::int32_t Line) const {
    const auto definition = defined_.find(Name);
    return outside_.count(Name) > 0 || (definition != defined_.end() && definition->second < Line);
  }

  const std::set<std::string>& outside_;
  std::vector<TTestScript::TProblem>& problems_;
  std::map<std::string, std::int32_t> defined_;  // the first line that defines each
  std::set<std::pair<std::int32_t, std::string>> reported_;
};

}  // namespace

std::vector<TTestScript::TProblem> TTestScript::UndefinedVariables(
    const std::set<std::string>& Outside) const {
  std::vector<TProblem> problems;
  TDefinitions definitions(Outside, problems);
  for (const TScriptItem& item : items_) {
    // A %fail pattern is used where it is written; the items after it only carry it.
    for (const TScriptPattern& fail : item.failPatterns) {
      definitions.Use(fail.text, fail.line);
    }
    switch (item.kind) {
      case TScriptItem::TKind::kStep:
        if (item.send) {
          definitions.Use(*item.send, item.line);
        }
        for (const TExpectation& expectation : item.expectations) {
          definitions.Use(expectation.pattern.text, expectation.line);
          // What a "<!" line matches fails the step: it sets nothing.
          if (!expectation.forbidden) {
            definitions.Define(expectation.pattern, expectation.line);
          }
        }
        break;
      case TScriptItem::TKind::kSet:
        definitions.Use(item.text, item.line);
        definitions.Define(item.name, item.line);
        break;
      case TScriptItem::TKind::kSay:
        definitions.Use(item.text, item.line);
        break;
      case TScriptItem::TKind::kSleep:
        break;
    }
  }
  // A %fail pattern's line comes before the items between it and the step that carries it.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const TProblem& A, const TProblem& B) { return A.line < B.line; });
  return problems;
}
