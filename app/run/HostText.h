#pragma once
// The rules for host texts, in one place: the text an operator types (Modem IP, --host) or lists in
// a hosts file, which may also name the port, and the file names made from it. The socket's own
// rules for addresses and port texts (platform/socket) are what these build on. A hosts-file line
// may also give the host's test script variables, as NAME=VALUE words after the host, which
// --var writes the same way.

#include <map>
#include <string>

struct THostPort {
  std::string Host;
  std::string Port;  // empty when the text names none: the session's own port applies
};

// "host:port" (a single colon, with text on both sides) and "[address]:port" name a port;
// "[address]" is the address alone. Every other text is the host exactly as typed, so names,
// dotted addresses and IPv6 addresses (two colons or more) connect as they always did.
THostPort SplitHostPort(const std::string& Text);

// What the messages about a port text say is expected of one.
inline constexpr char kPortExpected[] = ": a service name or a number from 1 to 65535 expected.";

// Batch mode runs unattended: a --host text it could never connect with is a usage error before
// anything starts (the window leaves such texts to the socket's errors). The whole message, or
// empty when the text is sound. A service name is looked up in the system's service database, a
// local file: both checks are for start-up, before the event loop runs.
std::string CommandLineHostProblem(const std::string& Text);

// "NAME=VALUE" split at its first '=' into Name and Value (which may be empty); false when the
// text is not one.
bool SplitVariable(const std::string& Text, std::string& Name, std::string& Value);

// A line of a hosts file: the host text, then the NAME=VALUE words that give the host's test
// script its variables, each after one blank or more (a value holds no blank).
struct THostsFileLine {
  std::string host;
  std::map<std::string, std::string> variables;
};

// Reads a line of a hosts file (trimmed, not blank, not a comment) into Target; returns why it is
// not a host and its words, empty when it is one. Stricter than --host: a line that the resolver
// could only refuse later is a fault of the file.
std::string ReadHostsFileLine(const std::string& Line, THostsFileLine& Target);
// The same, for the fault alone.
std::string HostsFileLineProblem(const std::string& Line);

// A file name made from a host text: letters, digits, '.', '-' and '_' stay, anything else becomes
// '_', and the name never starts with a dot nor exceeds 100 bytes.
std::string SafeFileName(const std::string& HostText);
