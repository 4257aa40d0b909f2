#pragma once
// The command line: its options, what they mean, and the exit codes of the program.
//
// Without options the program is the test window, exactly as always. --host, --file, --port,
// --run, --transcript, --var and the prompt pacing set the window up; --batch runs the command
// file with no window at all, and the checks and --settle belong to it; --check only reads the
// command file (and the hosts) and says what is wrong with them.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The program's exit codes (the usage and file codes are those of sysexits.h).
namespace ExitCodes {
constexpr int kSuccess = 0;       // the whole file was played and every check passed
constexpr int kNoSession = 2;     // the host could not be resolved, refused, or was not connected
constexpr int kHostClosed = 3;    // the host closed or reset the session before the file was played
constexpr int kCheckFailed = 4;   // an --expect, --fail-on or --prompt check, or a step failed
constexpr int kUsage = 64;        // the command line is wrong
constexpr int kDataError = 65;    // a hosts-file line is not a host, nothing to send, script faults
constexpr int kNoInput = 66;      // the command file or the hosts file could not be read
constexpr int kUnavailable = 69;  // no display for the window
constexpr int kCannotCreate = 73;  // a record could not be opened, or too few open files
constexpr int kIoError = 74;       // standard output or the transcript could not be written
constexpr int kSignalBase = 128;   // plus the number of the signal that ended the run
}  // namespace ExitCodes

struct TOptions {
  bool batch = false;
  bool check = false;  // --check: the files are read and checked, and nothing else is done
  bool run = false;    // press RUN once the window shows
  // Qt's own -platform or -display option says where the window goes, whatever the environment.
  bool windowSystemNamed = false;
  std::optional<std::string> host;      // the last --host: the window's Modem IP
  std::vector<std::string> hosts;       // every --host, in order: batch mode plays them all
  std::vector<std::string> hostsFiles;  // every --hosts, in order: each file's hosts in turn
  std::optional<std::string> file;
  std::optional<std::string> port;
  std::string transcript;
  std::vector<std::string> expect;
  std::vector<std::string> failOn;
  std::optional<std::string> prompt;
  std::chrono::milliseconds promptTimeout{5000};
  std::chrono::milliseconds settle{1000};
  bool settleGiven = false;  // a test script that passed waits --settle only when it was given
  std::chrono::milliseconds connectTimeout{300};  // how long a host may take to be connected
  // Batch mode with many hosts.
  int jobs = 64;  // sessions at the same time
  std::string junit;
  std::string outputDir;
  struct TShard {
    int index = 1;  // K of K/N: plays the hosts whose position is K modulo N
    int count = 1;
  };
  std::optional<TShard> shard;
  // --var NAME=VALUE: a test script's variables, beating the hosts file's and the script's own.
  std::map<std::string, std::string> variables;
};

// What the command line asks for.
struct TCommandLineRequest {
  enum class TKind { kStart, kHelp, kVersion, kUsageError } kind = TKind::kStart;
  TOptions options;
  std::string text;  // the help, the version line, or the usage error (one line)
};

// Reads the arguments (argv[0] first) without any application object: nothing is started.
TCommandLineRequest ReadCommandLine(int Argc, const char* const* Argv);

// The program's name, as the help and the messages give it.
inline constexpr const char* kProgramName = "telnet-test-utility";

// Message on standard error as the program's own: "telnet-test-utility: Message" on a line of its
// own. Batch mode says its messages through its standard-error channel, which calls this.
void Complain(const std::string& Message);
