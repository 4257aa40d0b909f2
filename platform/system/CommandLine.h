#pragma once
// The program's command line, read with Qt's command-line parser. The options are the caller's
// table; Qt's own options (-platform, -style, ...) are known too, hidden from the help, so that
// they reach the window toolkit untouched. Reading the command line needs no application object
// and no display.

#include <memory>
#include <string>
#include <vector>

struct TCommandLineOption {
  std::vector<std::string> Names;  // "host", or "h" and "help"; without dashes
  std::string Description;
  std::string ValueName;  // empty for an option that takes no value
};

class TCommandLine {
 public:
  // Program is the name the usage line gives; Description the help's paragraph under it.
  TCommandLine(const std::string& Program, const std::string& Description,
               const std::vector<TCommandLineOption>& Options);
  ~TCommandLine();
  TCommandLine(const TCommandLine&) = delete;
  TCommandLine& operator=(const TCommandLine&) = delete;

  // Reads the arguments (argv[0] is the program). False on an unknown option, a missing value or
  // an argument that is not an option; ErrorText() then says which, in one line, and
  // UnknownOption() tells the first of these apart.
  bool Parse(int Argc, const char* const* Argv);
  const std::string& ErrorText() const { return error_; }
  bool UnknownOption() const { return unknownOption_; }

  bool IsSet(const std::string& Name) const;
  // The last value given for the option, or an empty text.
  std::string Value(const std::string& Name) const;
  // Every value given for the option, in order.
  std::vector<std::string> Values(const std::string& Name) const;

  // The help text: usage line, description and the option table.
  std::string HelpText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  std::string program_;
  std::string error_;
  bool unknownOption_ = false;
};
