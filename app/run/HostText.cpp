#include "HostText.h"

#include <algorithm>

#include "ControlBytes.h"
#include "PortText.h"
#include "TestScript.h"

namespace {

// "[address]" or "[address]:port"; anything else leaves the text whole.
void SplitBracketed(const std::string& Text, THostPort& Target) {
  const std::size_t close = Text.find(']');
  if (close == std::string::npos || close == 1) {
    return;
  }
  const std::string rest = Text.substr(close + 1);
  if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) {
    return;
  }
  Target.Host = Text.substr(1, close - 1);
  Target.Port = rest.empty() ? std::string() : rest.substr(1);
}

// A port with no host before it: "[ ]:23", or ":23" (one colon: an IPv6 address has two or more).
bool NamesNoHost(const std::string& Text, const THostPort& Target) {
  const bool singleColon = Text.find(':') == Text.rfind(':');
  return Target.Host.find_first_not_of(' ') == std::string::npos ||
         (Text.front() == ':' && singleColon);
}

// A ':' with nothing after it: "modem.lan:" or "[::1]:" (an IPv6 address may end with "::").
bool NoPortAfterColon(const std::string& Text) {
  if (Text.back() != ':') {
    return false;
  }
  return Text.find(':') == Text.size() - 1 ||
         (Text.front() == '[' && Text.size() >= 2 && Text[Text.size() - 2] == ']');
}

// The port names no port the socket could connect to: a mistyped number, or a service the system
// does not know.
bool PortIsUnknown(const THostPort& Target) {
  return !Target.Port.empty() && LookUpPortText(Target.Port).kind == TPortTextKind::kInvalid;
}

// Why the host text of a hosts-file line is no host the resolver could take.
std::string HostTextProblem(const std::string& Host) {
  const THostPort target = SplitHostPort(Host);
  if (NoPortAfterColon(Host)) {
    return "no port after the ':' of '" + Host + "'";
  }
  if (Host.front() == '[' ? target.Host.front() == '['
                          : target.Host.find_first_of("[]") != std::string::npos) {
    return "unbalanced brackets in '" + Host + "': [ipv6] or [ipv6]:port expected";
  }
  constexpr std::size_t kLongestName = 253;  // the most a name in the DNS can hold
  if (target.Host.size() > kLongestName) {
    return "a host name of " + std::to_string(target.Host.size()) + " characters (at most " +
           std::to_string(kLongestName) + ")";
  }
  if (PortIsUnknown(target)) {
    return "invalid port '" + target.Port + "'" + kPortExpected;
  }
  return {};
}

}  // namespace

THostPort SplitHostPort(const std::string& Text) {
  THostPort target{Text, {}};
  if (Text.empty()) {
    return target;
  }
  if (Text.front() == '[') {
    SplitBracketed(Text, target);
    return target;
  }
  const std::size_t colon = Text.find(':');
  const bool singleColon =
      colon != std::string::npos && Text.find(':', colon + 1) == std::string::npos;
  if (singleColon && colon > 0 && colon + 1 < Text.size()) {
    target.Host = Text.substr(0, colon);
    target.Port = Text.substr(colon + 1);
  }
  return target;
}

std::string CommandLineHostProblem(const std::string& Text) {
  if (HoldsControlByte(Text)) {
    return "Invalid value '" + EscapeControlBytes(Text) +
           "' for --host: control characters are not allowed.";
  }
  const THostPort target = SplitHostPort(Text);
  if (Text.empty() || NamesNoHost(Text, target)) {
    return "No host given in --host.";
  }
  if (NoPortAfterColon(Text)) {
    return "No port after the ':' of '" + Text + "' in --host.";
  }
  if (PortIsUnknown(target)) {
    return "Invalid port '" + target.Port + "' in --host" + kPortExpected;
  }
  return {};
}

bool SplitVariable(const std::string& Text, std::string& Name, std::string& Value) {
  const std::size_t equals = Text.find('=');
  if (equals == std::string::npos || !IsVariableName(Text.substr(0, equals))) {
    return false;
  }
  Name = Text.substr(0, equals);
  Value = Text.substr(equals + 1);
  return true;
}

std::string ReadHostsFileLine(const std::string& Line, THostsFileLine& Target) {
  if (HoldsControlByte(Line)) {
    return "control characters are not allowed";
  }
  // "[ ]:23" names no host, though a blank splits it: the whole line is looked at for that.
  if (NamesNoHost(Line, SplitHostPort(Line))) {
    return "no host given";
  }
  const std::size_t blank = Line.find(' ');
  Target.host = Line.substr(0, blank);
  Target.variables.clear();
  if (std::string problem = HostTextProblem(Target.host); !problem.empty()) {
    return problem;
  }
  for (std::size_t at = blank; at != std::string::npos;) {
    const std::size_t start = Line.find_first_not_of(' ', at);
    at = Line.find(' ', start);
    const std::string word = Line.substr(start, at == std::string::npos ? at : at - start);
    std::string name;
    std::string value;
    if (!SplitVariable(word, name, value)) {
      return "'" + word + "' after the host is not NAME=VALUE (a name is " + kVariableNameRule +
             ")";
    }
    if (!Target.variables.emplace(name, value).second) {
      return "the variable " + name + " is given twice";
    }
  }
  return {};
}

std::string HostsFileLineProblem(const std::string& Line) {
  THostsFileLine line;
  return ReadHostsFileLine(Line, line);
}

std::string SafeFileName(const std::string& HostText) {
  constexpr std::size_t kLongest = 100;
  // A text that starts with a dot (or is empty) gets a '_' in front, which takes one of the bytes.
  const bool prefixed = HostText.empty() || HostText.front() == '.';
  std::string name = prefixed ? "_" : "";
  for (const char c : HostText.substr(0, kLongest - name.size())) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    name.push_back(kept ? c : '_');
  }
  return name;
}
