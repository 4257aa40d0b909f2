#pragma once
// TTestScript: a command file whose name ends in ".tts", read into the items it plays. Every other
// command file is played as it is, with nothing in it interpreted (TScriptRun).
//
// A line of a test script is, by its first character:
//
//   (none of these)  a line to send: its text and the line end %newline says, unless it ends in \c
//   #                a comment; blank lines are skipped too
//   <                an expectation of the send before it (see TExpectation)
//   %                a setting that holds from that line on, or an action (%sleep, %say, %set)
//   \                an escaped mark: "\#", "\<", "\%", "\\" start a line to send with that text;
//                    a "\" alone is an empty line to send
//
// In a line to send and in the text of an expectation, "\r", "\n", "\t", "\\", "\$" and "\xHH"
// stand for their bytes, and "${NAME}" for the value of a variable. A regular expression is kept
// as written, but for its variables (whose values match as plain text).
//
// The reference, with every fine point, is docs/scripts.md. Reading is a pure function of the
// text: Parse is what the tests and the fuzz target call, Read adds the file.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RegularExpression.h"

// A variable's name, in a script, in --var and on a hosts-file line: a letter or '_', then
// letters, digits or '_'.
bool IsVariableName(std::string_view Name);
inline constexpr char kVariableNameRule[] = "a letter or '_', then letters, digits or '_'";

// A text of the script with its variables still in it: literal bytes and ${NAME} references, in
// order.
struct TScriptText {
  struct TPart {
    bool variable = false;
    std::string text;  // the bytes, or the variable's name
  };
  std::vector<TPart> parts;

  bool HasVariables() const;
  // Every variable replaced by its value in Values (one that is missing is left empty: the script
  // was checked before it played). EscapeValue, when given, is applied to each value.
  std::string Expand(const std::map<std::string, std::string>& Values,
                     std::string (*EscapeValue)(std::string_view) = nullptr) const;
  // The same for a message: a variable Values does not give stays as written, ${NAME} (a skipped
  // step's, whose capture never came).
  std::string ExpandShown(const std::map<std::string, std::string>& Values,
                          std::string (*EscapeValue)(std::string_view) = nullptr) const;
  // The text as the script wrote it, escapes aside (their bytes stand as they are) and each
  // variable as ${NAME}: for messages.
  std::string Written() const;
};

// What a reply line must contain (or must not): a text, or a regular expression.
struct TScriptPattern {
  enum class TKind { kText, kRegex };
  TKind kind = TKind::kText;
  TScriptText text;         // the text, or the expression's source between its slashes
  bool ignoreCase = false;  // the "i" flag after the closing slash (regular expressions only)
  // The expression compiled once at reading when it holds no variable, shared by every run of the
  // script; with variables, each run compiles it with their values.
  std::optional<TRegularExpression> compiled;
  // The names of the expression's named groups, (?<name>...): each sets that variable.
  std::vector<std::string> captures;
  std::int32_t line = 0;  // of its "<" or %fail line

  // 'text' or /source/i, as messages show the pattern, with the values Values gives its
  // variables (escaped in an expression, as they match).
  std::string Shown(const std::map<std::string, std::string>& Values = {}) const;
  // The expression (kRegex) with the values Values gives its variables, which match as plain text.
  TRegularExpression Expression(const std::map<std::string, std::string>& Values) const;
};

// One "<" line.
struct TExpectation {
  std::int32_t line = 0;
  TScriptPattern pattern;
  std::chrono::milliseconds timeout{0};  // its own (<5s), or the %timeout in force
  bool forbidden = false;                // "<!": must not appear while the step runs
};

// One thing the script does, in the order of its lines.
struct TScriptItem {
  enum class TKind {
    kStep,   // a send (or none: a wait) and the expectations after it
    kSleep,  // %sleep: a wait of Duration
    kSay,    // %say: Text, a line for the report
    kSet,    // %set: Name gets Text, unless --var or the hosts-file line gave it
  };
  TKind kind = TKind::kStep;
  std::int32_t line = 0;  // of the send, or of the item's own line

  // kStep.
  std::optional<TScriptText> send;  // none: the step only waits for its expectations
  std::string lineEnd;              // what follows the send: "\n", "\r", "\r\n", or "" after \c
  std::vector<TExpectation> expectations;    // "<" and "<!" lines, in order
  std::vector<TScriptPattern> failPatterns;  // the %fail patterns in force (a kSleep's too)
  // The wait after a step with no "<" expectation: %pace when given, else none (the run's own
  // pace: 500 ms, or the prompt with --prompt).
  std::optional<std::chrono::milliseconds> pace;
  std::int32_t tries = 1;  // %retry N: at most N tries in all
  std::chrono::milliseconds retryEvery{0};

  // kSleep.
  std::chrono::milliseconds duration{0};
  // kSay (the text), kSet (the value).
  TScriptText text;
  std::string name;  // kSet

  // Some expectation must be met: one that is not "<!".
  bool Expects() const;
};

class TTestScript {
 public:
  // The default of %timeout, and the longest line a script may have.
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr std::size_t kMaxLineBytes = 4096;
  // The most tries %retry may give a step, and the longest duration a script may write.
  static constexpr std::int32_t kMaxTries = 10000;
  static constexpr std::chrono::milliseconds kLongestDuration{24 * 60 * 60 * 1000};

  // A fault of the script: its line (0: the file as a whole) and what is wrong.
  struct TProblem {
    std::int32_t line = 0;
    std::string message;
  };

  // The file is a test script: its name ends in ".tts".
  static bool IsTestScriptPath(const std::string& Path);

  // Reads the file at Path (the command-file text rules: carriage returns dropped, Ctrl-Z ends
  // it). A file that cannot be read is one problem at line 0 with the system's reason.
  static TTestScript Read(const std::string& Path);
  // Reads Text as the script at Path (which only names it in messages), with the same text rules.
  static TTestScript Parse(std::string_view Text, const std::string& Path);

  const std::string& Path() const { return path_; }
  const std::vector<TScriptItem>& Items() const { return items_; }
  // Every fault found, in the order of the lines; none when the script can be played.
  const std::vector<TProblem>& Problems() const { return problems_; }
  bool Ok() const { return problems_.empty(); }
  // The system's reason when the file could not be read (its one problem, at line 0); else empty.
  const std::string& ReadError() const { return readError_; }
  // "PATH:LINE: message" (or "PATH: message" for line 0): the form editors and CI read.
  std::string ProblemText(const TProblem& Problem) const;
  // The variables %secret named: their values never show in any output.
  const std::set<std::string>& Secrets() const { return secrets_; }

  // Each ${NAME} that nothing defines where it is used, when Outside names the variables given
  // from outside (--var, the hosts-file line): a %set or a capture before the use defines it too.
  std::vector<TProblem> UndefinedVariables(const std::set<std::string>& Outside) const;
  // What keeps the script from being played with the variables Outside: its faults, or when it
  // has none, the variables nothing defines.
  std::vector<TProblem> ProblemsWith(const std::map<std::string, std::string>& Outside) const;
  // Problems as ProblemText gives them, one to a line.
  std::string ProblemsText(const std::vector<TProblem>& Problems) const;

 private:
  friend class TTestScriptReader;
  std::string path_;
  std::vector<TScriptItem> items_;
  std::vector<TProblem> problems_;
  std::string readError_;
  std::set<std::string> secrets_;
};
