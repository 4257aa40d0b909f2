#include "Check.h"

#include <cstdio>
#include <set>

namespace {

// Where the host named in a message was listed.
std::string HostNamed(const THostEntry& Host) {
  return "host " + Host.text + " (" + (Host.source.empty() ? "--host" : Host.source) + ")";
}

// "${PIN} is not defined: give it ..." for one host: "${PIN} is not defined for host ...: ...".
std::string ForHost(const std::string& Message, const THostEntry& Host) {
  constexpr std::string_view kUndefined = " is not defined";
  const std::size_t at = Message.find(kUndefined);
  if (at == std::string::npos) {
    return Message + " (for " + HostNamed(Host) + ")";
  }
  std::string text = Message;
  return text.insert(at + kUndefined.size(), " for " + HostNamed(Host));
}

std::set<std::string> NamesOf(const std::map<std::string, std::string>& Variables) {
  std::set<std::string> names;
  for (const auto& variable : Variables) {
    names.insert(variable.first);
  }
  return names;
}

// A line of --check's report: the form alone, with no program name before it.
void Report(const std::string& Line) {
  std::fprintf(stderr, "%s\n", Line.c_str());
}

// The exit code of two faults together: a file that cannot be read is the more serious.
int Worse(int Code, int Other) {
  return Code == ExitCodes::kNoInput || Other == ExitCodes::kSuccess ? Code : Other;
}

}  // namespace

int PlainFileFaults(const std::string& Path, TScriptRun::TPieces& Pieces,
                    const THostList::TComplain& Say, THostList::TFaults Form) {
  const bool batch = Form == THostList::TFaults::kFirst;
  if (std::string error; !TScriptRun::ReadPieces(Path, Pieces, error)) {
    Say(batch ? "cannot read the command file '" + Path + "': " + error
              : Path + ": cannot read the command file: " + error);
    return ExitCodes::kNoInput;
  }
  if (Pieces.empty()) {
    Say(batch ? "the command file '" + Path + "' has no line to send"
              : Path + ": the command file has no line to send");
    return ExitCodes::kDataError;
  }
  return ExitCodes::kSuccess;
}

int ScriptFaults(const TTestScript& Script, const THostList::TComplain& Say,
                 THostList::TFaults Form) {
  const bool batch = Form == THostList::TFaults::kFirst;
  if (!Script.ReadError().empty()) {
    Say(batch ? "cannot read the command file '" + Script.Path() + "': " + Script.ReadError()
              : Script.ProblemText(Script.Problems().front()));
    return ExitCodes::kNoInput;
  }
  for (const TTestScript::TProblem& problem : Script.Problems()) {
    Say(Script.ProblemText(problem));
  }
  if (!Script.Ok()) {
    return ExitCodes::kDataError;
  }
  // Every reachable host would pass, having been sent nothing and asked for nothing.
  if (Script.Items().empty()) {
    Say(batch ? "the test script '" + Script.Path() + "' has no step"
              : Script.Path() + ": the test script has no step");
    return ExitCodes::kDataError;
  }
  return ExitCodes::kSuccess;
}

std::vector<std::string> UndefinedForHosts(const TTestScript& Script,
                                           const std::vector<THostEntry>& Hosts,
                                           const std::map<std::string, std::string>& Variables) {
  std::vector<std::string> faults;
  const std::set<std::string> given = NamesOf(Variables);
  if (Hosts.empty()) {
    for (const TTestScript::TProblem& problem : Script.UndefinedVariables(given)) {
      faults.push_back(Script.ProblemText(problem));
    }
    return faults;
  }
  // A bench's hosts mostly share the names they give: each set of names is checked once.
  std::map<std::set<std::string>, std::vector<TTestScript::TProblem>> checked;
  for (const THostEntry& host : Hosts) {
    std::set<std::string> names = given;
    for (const auto& variable : host.variables) {
      names.insert(variable.first);
    }
    auto found = checked.find(names);
    if (found == checked.end()) {
      std::vector<TTestScript::TProblem> problems = Script.UndefinedVariables(names);
      found = checked.emplace(std::move(names), std::move(problems)).first;
    }
    for (TTestScript::TProblem problem : found->second) {
      problem.message = ForHost(problem.message, host);
      faults.push_back(Script.ProblemText(problem));
    }
  }
  return faults;
}

// The command file's faults come first, then the hosts', then what the two make together.
int RunCheck(const TOptions& Options) {
  const std::string& path = *Options.file;
  const bool script = TTestScript::IsTestScriptPath(path);
  const TTestScript played = script ? TTestScript::Read(path) : TTestScript();
  TScriptRun::TPieces pieces;
  int code = script ? ScriptFaults(played, Report, THostList::TFaults::kEvery)
                    : PlainFileFaults(path, pieces, Report, THostList::TFaults::kEvery);
  THostList hosts;
  const bool hostsGiven = !Options.hosts.empty() || !Options.hostsFiles.empty();
  if (hostsGiven) {
    code = Worse(code, hosts.Read(Options, Report, THostList::TFaults::kEvery));
  }
  // The variables of a script with faults are not known; nor are the hosts of a list none of whose
  // lines could be read (which is not a list of none).
  if (!script || !played.Ok() || played.Items().empty() || (hostsGiven && hosts.Played().empty())) {
    return code;
  }
  const std::vector<std::string> undefined =
      UndefinedForHosts(played, hosts.Played(), Options.variables);
  for (const std::string& fault : undefined) {
    Report(fault);
  }
  return Worse(code, undefined.empty() ? ExitCodes::kSuccess : ExitCodes::kDataError);
}
