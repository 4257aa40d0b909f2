#pragma once
// Child processes for the tests and the benchmarks: start one, wait for it (to its end or up to a
// deadline), stop it (by its PID, or its whole process group when it leads one), and read what it
// wrote to a file or a pipe. The telnet servers and the programs run next to them in a namespace
// (the X server and its clients, the utility), the benchmarks' children (BenchChild.h) and the
// tools a test runs to their end go through here. The command-line tests, which want the
// utility's standard output and error apart in memory, run it with QProcess instead
// (tests/app/batch/UtilityRun.h).
//
// A child starts with default signal handling, an empty signal mask and no descriptors but its
// standard three. A TProcess owns its child: the child is stopped and reaped when the TProcess
// goes, on every path out of a test.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What to start and how: the program and its arguments, its environment and standard files.
struct TLaunch {
  std::vector<std::string> Argv;  // Argv[0]: a path, or a name looked up on PATH
  // The child's whole environment ("NAME=value" entries); unset, it is this process's.
  std::optional<std::vector<std::string>> Env;
  int StdIn = -1;   // the child's standard input; -1: /dev/null
  int StdOut = -1;  // the child's standard output; -1: OutputPath, or /dev/null without one
  // With StdOut -1, standard output and error are both appended to this file; without it, standard
  // error is this process's.
  std::string OutputPath;
  int StdErr = -1;          // with StdOut set, the child's standard error; -1: this process's
  bool NewSession = false;  // the child leads a session and process group of its own
};

class TProcess {
 public:
  TProcess() = default;
  ~TProcess() { Stop(); }
  TProcess(TProcess&& Other) noexcept;
  TProcess& operator=(TProcess&& Other) noexcept;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Starts the program (a child still running from an earlier Start is stopped first); false,
  // with the reason in Error, when it could not be started.
  bool Start(const TLaunch& Launch, std::string* Error = nullptr);

  pid_t Pid() const { return pid_; }
  // The wait status of the child once it has been reaped.
  int Status() const { return status_; }
  // What the child used (CPU time, peak resident set) once it has been reaped.
  const rusage& Usage() const { return usage_; }
  // Whether the child still runs; reaps it once it has ended.
  bool Running();
  // Waits for the child's end, up to Timeout; its wait status once reaped, nothing if it still
  // runs.
  std::optional<int> WaitFor(std::chrono::milliseconds Timeout);
  // Waits for the child's end; its wait status (the last child's once reaped, 0 when none was
  // ever started).
  int Wait();
  // SIGTERM (to the child's group when it leads one), SIGKILL if it has not ended after Grace;
  // the child is reaped either way.
  void Stop(std::chrono::milliseconds Grace = std::chrono::seconds(3));

 private:
  void Signal(int Number) const;

  pid_t pid_ = -1;
  bool group_ = false;
  int status_ = 0;  // the wait status once reaped
  rusage usage_{};
};

// The exit code in a wait status, or -1 when the child was killed or stopped.
int ExitCode(int Status);
// "exited with status N" or "killed by signal N".
std::string DescribeStatus(int Status);

// Runs a program to its end and returns its exit code (-1 when it could not run or was killed).
int RunToExit(const TLaunch& Launch);

// A program's full path in the system's program folders (sbin first), or "".
std::string FindProgram(const std::string& Name);
// A file's whole contents ("" when it cannot be read).
std::string ReadFileText(const std::string& Path);
// Everything readable from Fd until its end.
std::string ReadToEnd(int Fd);
