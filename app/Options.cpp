#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "CommandLine.h"
#include "ControlBytes.h"
#include "HostText.h"
#include "PortText.h"
#include "RegularExpression.h"

namespace {

const char kDescription[] =
    "Tests a modem over telnet: connects to the host, answers its telnet negotiation, waits\n"
    "300 ms, sends the command file one line at a time with 500 ms after each line, and shows\n"
    "what the host sends back, cleaned of telnet commands and control characters, line by line.\n"
#ifdef TTU_WITH_WINDOW
    "Without options it opens the test window. With --batch it runs with no window and no\n"
    "display, writes each reply line to standard output and ends with an exit status.";
#else
    "This build has no window: with --batch it writes each reply line to standard output and\n"
    "ends with an exit status; without --batch or --check it says so and ends with 69.";
#endif

// Sections after the option table, in the form help2man turns into manual page sections.
const char kEpilogue[] =
    "\n"
    "Exit status:\n"
    "  0   the whole file was played and every check passed\n"
    "  2   no session: the host could not be resolved, refused, was unreachable, or was\n"
    "      not connected in time (300 ms, or --connect-timeout; the reason on standard error)\n"
    "  3   the host closed or reset the session before the file was played\n"
    "  4   a check (--expect, --fail-on, --prompt timeout) failed, or an expression could not\n"
    "      be evaluated on some text (the engine gave up); the summary says which; or a\n"
    "      step of a test script failed (the summary names it)\n"
    "  64  usage error\n"
    "  65  a line of the hosts file is not a host (FILE:LINE: says which), or the command\n"
    "      file has no line to send, or the test script has faults (FILE:LINE: says\n"
    "      which; --check lists them all)\n"
    "  66  the command file or the hosts file could not be read\n"
    "  69  no display for the window, or a build without one (--batch runs without either)\n"
    "  73  the transcript file could not be opened for appending, the --output-dir folder\n"
    "      could not be made, the --junit report could not be put in place, or the system\n"
    "      allows too few open files for even one host (ulimit -n)\n"
    "  74  standard output, the transcript, an --output-dir file or the JUnit report could\n"
    "      not be written (a full disk)\n"
    "  129 130 143  ended by SIGHUP, SIGINT or SIGTERM; the summary is still printed\n"
    "\n"
    "With many hosts, the exit status is 0 when every host passed, else the most serious\n"
    "that any host had: 2, 3, 4 and 74, in that order.\n"
    "\n"
    "Examples:\n"
    "  telnet-test-utility --host 10.0.0.7 --file at.txt --run\n"
    "      The window, with Modem IP and command file set, and RUN pressed.\n"
    "  telnet-test-utility --batch --host 10.0.0.7:2323 --file at.txt --expect '^OK'\n"
    "      No window: the replies to standard output, PASS or FAIL on standard error.\n"
    "  telnet-test-utility --batch --hosts bench.txt --file at.txt --junit report.xml\n"
    "      Every host in bench.txt, 64 at a time: HOST: line on standard output, a table\n"
    "      of the results on standard error, and a JUnit report for CI.\n"
    "  telnet-test-utility --check --file at.tts --hosts bench.txt\n"
    "      Reads the test script and the hosts and lists every fault as FILE:LINE:,\n"
    "      connecting to nothing.\n";

const std::vector<TCommandLineOption>& OptionTable() {
  static const std::vector<TCommandLineOption> table = {
      {{"h", "help"}, "Shows this help and ends.", ""},
      {{"v", "version"}, "Shows the version and ends.", ""},
      {{"host"},
       "The host to test, as typed into Modem IP: a name, a dotted IPv4 or an IPv6 address. "
       "It may name the port too: host:port, [ipv6]:port. Batch: repeatable, each is one host.",
       "host"},
      {{"hosts"},
       "Batch: also tests the hosts listed in file, one per line as --host takes it; blank lines "
       "and lines starting with # are skipped. Repeatable: each file's hosts in turn.",
       "file"},
      {{"file"}, "The command file to play (in the window: as if chosen with Open).", "path"},
      {{"port"},
       "The port to connect to: a service name or a number from 1 to 65535 (default: telnet).",
       "port"},
      {{"run"}, "Presses RUN once the window shows.", ""},
      {{"batch"},
       "Runs the command file without a window: needs --host and --file, writes each reply line "
       "to standard output and ends --settle ms after the last line sent, or when the host "
       "closes.",
       ""},
      {{"transcript"},
       "Appends a time-stamped record of the session, the lines sent and the reply lines with "
       "their response times to file (window and batch).",
       "file"},
      {{"expect"},
       "Some reply line must match regex (repeatable; Qt regular expressions; window and "
       "batch: the verdict).",
       "regex"},
      {{"fail-on"},
       "No reply line may match regex (repeatable; window and batch: the verdict).",
       "regex"},
      {{"prompt"},
       "Sends the next line as soon as the text received since the last line ends with a match "
       "of regex, instead of after 500 ms (window and batch).",
       "regex"},
      {{"timeout"},
       "With --prompt: the longest wait for the prompt (default 5000). In batch mode a "
       "timeout fails the run.",
       "ms"},
      {{"settle"}, "Batch: how long to collect replies after the last line (default 1000).", "ms"},
      {{"connect-timeout"},
       "Batch: how long a host may take to be connected (default 300, at least 300). The first "
       "line still goes 300 ms after the connect started, or as soon as the host is connected "
       "when that is later. Raise it for lossy or slow links and hosts that accept few "
       "connections at once.",
       "ms"},
      {{"jobs"},
       "Batch: tests at most n hosts at the same time (default 64); the next starts when one "
       "ends.",
       "n"},
      {{"junit"}, "Batch: writes a JUnit XML report to file when the run ends.", "file"},
      {{"output-dir"},
       "Batch: writes each host's reply lines (and, with --transcript, its transcript) to a file "
       "of its own in dir.",
       "dir"},
      {{"shard"},
       "Batch: tests only the hosts whose position in the list (from 1) is k modulo n, so that n "
       "CI jobs share one list.",
       "k/n"},
      {{"var"},
       "Gives a test script's variable NAME the value VALUE, over the hosts-file line's and the "
       "script's own (repeatable; window and batch).",
       "NAME=VALUE"},
      {{"check"},
       "Reads the command file (and the hosts of --host and --hosts) and lists every fault, each "
       "as FILE:LINE: message, connecting to nothing; exit 65 when there is one.",
       ""},
  };
  return table;
}

// A wait given in milliseconds, and the least it may be.
struct TWaitOption {
  const char* name;
  std::chrono::milliseconds& value;
  long long least;
};

// Reads Text as a whole decimal number from Least to Most into Value; false when it is not one.
template <typename TNumber>
bool ReadNumber(const std::string& Text, TNumber Least, TNumber Most, TNumber& Value) {
  TNumber number = 0;
  const char* end = Text.data() + Text.size();
  const auto [at, error] = std::from_chars(Text.data(), end, number);
  if (Text.empty() || error != std::errc() || at != end || number < Least || number > Most) {
    return false;
  }
  Value = number;
  return true;
}

// The reason Text is not a wait of Option's; empty when it is one, and then it is stored.
std::string ReadMilliseconds(const std::string& Text, const TWaitOption& Option) {
  constexpr long long kMostMs = 24LL * 60 * 60 * 1000;  // the waits count in 32 bits
  const std::string invalid = "Invalid value '" + Text + "' for --" + Option.name + ": ";
  long long count = 0;
  if (!ReadNumber(Text, 0LL, kMostMs, count)) {
    return invalid + "milliseconds expected.";
  }
  if (count < Option.least) {
    return invalid + "at least " + std::to_string(Option.least) + " ms expected.";
  }
  Option.value = std::chrono::milliseconds(count);
  return {};
}

// --jobs: a count of sessions; more than this would need more descriptors than any system gives.
constexpr int kMostJobs = 100000;

// --jobs and --shard; empty when they are sound.
std::string ValidateManyHosts(const TCommandLine& Line, TOptions& Options) {
  if (Line.IsSet("jobs") && !ReadNumber(Line.Value("jobs"), 1, kMostJobs, Options.jobs)) {
    return "Invalid value '" + Line.Value("jobs") + "' for --jobs: a number from 1 to " +
           std::to_string(kMostJobs) + " expected.";
  }
  if (Line.IsSet("shard")) {
    const std::string text = Line.Value("shard");
    const std::size_t slash = text.find('/');
    TOptions::TShard shard;
    if (slash == std::string::npos ||
        !ReadNumber(text.substr(slash + 1), 1, kMostJobs * 100, shard.count) ||
        !ReadNumber(text.substr(0, slash), 1, shard.count, shard.index)) {
      return "Invalid value '" + text + "' for --shard: K/N expected, with 1 <= K <= N.";
    }
    Options.shard = shard;
  }
  return {};
}

// Batch mode runs unattended: an option that takes one value, given twice, would leave one of the
// two silently unused. (--host, --hosts, --expect and --fail-on add up; the window keeps taking
// the last of each, as it always did.)
std::string RepeatedSingleValue(const TCommandLine& Line) {
  for (const char* name : {"file", "port", "transcript", "prompt", "timeout", "settle",
                           "connect-timeout", "jobs", "junit", "output-dir", "shard"}) {
    if (Line.Values(name).size() > 1) {
      return std::string("--") + name + " given more than once: it takes one value.";
    }
  }
  return {};
}

// --var NAME=VALUE, each into Options.variables; the window takes the last value of a name, as it
// takes the last of every option, and batch mode refuses a second one, which would go unused.
std::string ReadVariables(const TCommandLine& Line, bool Unattended, TOptions& Options) {
  for (const std::string& text : Line.Values("var")) {
    std::string name;
    std::string value;
    if (!SplitVariable(text, name, value)) {
      return "Invalid value '" + EscapeControlBytes(text) + "' for --var: NAME=VALUE expected.";
    }
    if (Unattended && Options.variables.count(name) != 0) {
      return "--var " + name + " given more than once: a name takes one value.";
    }
    Options.variables[name] = value;
  }
  return {};
}

// The reason the options cannot go together or a value is wrong; empty when they are sound.
std::string Validate(const TCommandLine& Line, TOptions& Options) {
  // --check reads what a batch run would read, with the same rules.
  const bool unattended = Options.batch || Options.check;
  if (unattended) {
    if (std::string reason = RepeatedSingleValue(Line); !reason.empty()) {
      return reason;
    }
  }
  if (std::string reason = ReadVariables(Line, unattended, Options); !reason.empty()) {
    return reason;
  }
  // A prompt awaited for 0 ms could never come in time: every such run would fail.
  for (const TWaitOption& wait :
       {TWaitOption{"timeout", Options.promptTimeout, 1}, TWaitOption{"settle", Options.settle, 0},
        TWaitOption{"connect-timeout", Options.connectTimeout, 300}}) {
    if (Line.IsSet(wait.name)) {
      if (std::string reason = ReadMilliseconds(Line.Value(wait.name), wait); !reason.empty()) {
        return reason;
      }
    }
  }
  std::vector<std::string> patterns = Options.expect;
  patterns.insert(patterns.end(), Options.failOn.begin(), Options.failOn.end());
  if (Options.prompt) {
    patterns.push_back(*Options.prompt);
  }
  for (const auto& pattern : patterns) {
    const TRegularExpression expression(pattern);
    if (!expression.IsValid()) {
      return "Invalid regular expression '" + pattern + "': " + expression.ErrorText() + ".";
    }
  }
  for (const char* name : {"port", "transcript", "hosts", "junit", "output-dir"}) {
    if (Line.IsSet(name) && Line.Value(name).empty()) {
      return std::string("Empty value for --") + name + ".";
    }
  }
  // Every --hosts is read, not only the last.
  if (std::find(Options.hostsFiles.begin(), Options.hostsFiles.end(), "") !=
      Options.hostsFiles.end()) {
    return "Empty value for --hosts.";
  }
  // --expect and --fail-on judge a run in the window too; the rest are for runs nobody watches.
  for (const char* name :
       {"settle", "hosts", "jobs", "junit", "output-dir", "shard", "connect-timeout"}) {
    // The hosts are what --check reads besides the command file.
    const bool checked = Options.check && std::string_view(name) == "hosts";
    if (Line.IsSet(name) && !Options.batch && !checked) {
      return std::string("--") + name + " needs --batch.";
    }
  }
  if (Line.IsSet("timeout") && !Options.prompt) {
    return "--timeout needs --prompt.";
  }
  if (Options.check && !Options.file) {
    return "--check needs --file.";
  }
  if (Options.batch && !Options.check &&
      ((!Options.host && Options.hostsFiles.empty()) || !Options.file)) {
    return "--batch needs --host and --file.";
  }
  if (std::string reason = ValidateManyHosts(Line, Options); !reason.empty()) {
    return reason;
  }
  if (!unattended) {
    return {};
  }
  // A service name is looked up now, before any event loop runs: the database is a local file.
  if (Options.port && LookUpPortText(*Options.port).kind == TPortTextKind::kInvalid) {
    return "Invalid value '" + EscapeControlBytes(*Options.port) + "' for --port" + kPortExpected;
  }
  for (const std::string& host : Options.hosts) {
    if (std::string reason = CommandLineHostProblem(host); !reason.empty()) {
      return reason;
    }
  }
  return {};
}

std::optional<std::string> ValueIfSet(const TCommandLine& Line, const char* Name) {
  return Line.IsSet(Name) ? std::optional<std::string>(Line.Value(Name)) : std::nullopt;
}

}  // namespace

TCommandLineRequest ReadCommandLine(int Argc, const char* const* Argv) {
  using TKind = TCommandLineRequest::TKind;
  TCommandLine line(kProgramName, kDescription, OptionTable());
  TCommandLineRequest request;
  if (!line.Parse(Argc, Argv)) {
    request.kind = TKind::kUsageError;
    request.text = line.ErrorText();
    if (line.UnknownOption()) {
      request.text += " --help lists the options.";
    }
    return request;
  }
  if (line.IsSet("help")) {
    request.kind = TKind::kHelp;
    request.text = line.HelpText() + kEpilogue;
    return request;
  }
  if (line.IsSet("version")) {
    request.kind = TKind::kVersion;
    request.text = std::string(kProgramName) + " " + TTU_VERSION + "\n";
    return request;
  }
  TOptions& options = request.options;
  options.batch = line.IsSet("batch");
  options.check = line.IsSet("check");
  options.settleGiven = line.IsSet("settle");
  options.run = line.IsSet("run");
  options.windowSystemNamed = line.IsSet("platform") || line.IsSet("display");
  options.host = ValueIfSet(line, "host");
  options.hosts = line.Values("host");
  options.hostsFiles = line.Values("hosts");
  options.junit = line.Value("junit");
  options.outputDir = line.Value("output-dir");
  options.file = ValueIfSet(line, "file");
  options.port = ValueIfSet(line, "port");
  options.transcript = line.Value("transcript");
  options.expect = line.Values("expect");
  options.failOn = line.Values("fail-on");
  options.prompt = ValueIfSet(line, "prompt");
  request.text = Validate(line, options);
  if (!request.text.empty()) {
    request.kind = TKind::kUsageError;
  }
  return request;
}

void Complain(const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, Message.c_str());
}
