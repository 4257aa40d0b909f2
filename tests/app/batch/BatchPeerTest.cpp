// Batch mode against a real telnet server: busybox telnetd in a network namespace of its own,
// where the utility runs with nothing but PATH, HOME and LC_ALL in its environment (no display).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/BusyboxPeerTest.h"
#include "support/Process.h"

namespace {

using namespace std::chrono_literals;

// The shell must evaluate the arithmetic, so the answer proves the command ran; "exit" ends the
// session from the host's side, which ends the run at once.
constexpr const char* kCommandFile = "echo ttu-$((6*7))\r\nexit\r\n";

struct TPeerRun {
  const char* name;
  std::vector<std::string> args;  // besides --batch and --file
  int exitCode;
  std::string expectedInLog;
};

class BatchPeerTest : public BusyboxPeerTest {};

TEST_F(BatchPeerTest, RunsAgainstBusyboxTelnetd) {
  const std::string commandFile = WriteFile("commands.txt", kCommandFile);

  const std::vector<TPeerRun> runs = {
      {"Passes", {"--host", "127.0.0.1", "--expect", "^ttu-42$"}, 0, "\nttu-42\n"},
      {"FailsOnTheAnswer",
       {"--host", "127.0.0.1:telnet", "--fail-on", "ttu-4[0-9]"},
       4,
       "FAIL: 'ttu-4[0-9]' matched 'ttu-42'\n"},
      {"NothingOnAnotherPort",
       {"--host", "127.0.0.1", "--port", "24"},
       2,
       "telnet-test-utility: Connection failed: "},
  };
  for (const TPeerRun& run : runs) {
    const std::string log = PathOf(std::string(run.name) + ".log");
    std::vector<std::string> argv = {TTU_UTILITY_PATH, "--batch",  "--file",
                                     commandFile,      "--settle", "5000"};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    TProcess utility = peer.SpawnInNamespace(argv, {}, log);
    ASSERT_GT(utility.Pid(), 0) << peer.Reason();
    const std::optional<int> status = utility.WaitFor(30s);
    ASSERT_TRUE(status.has_value()) << run.name << ": the utility did not end";
    EXPECT_EQ(ExitCode(*status), run.exitCode) << run.name;
    const std::string output = ReadFileText(log);
    EXPECT_NE(output.find(run.expectedInLog), std::string::npos) << run.name << ":\n" << output;
  }
}

// A test script against the real server: the banner and the shell's prompt (which has no line
// end) are waited for, and a value the shell printed goes into the next line. The shell echoes
// each line: had the echo been taken for the answer, n would be "$((6*7))", which the quotes keep
// the shell from working out.
TEST_F(BatchPeerTest, PlaysATestScriptStepByStep) {
  const std::string script = WriteFile("shell.tts",
                                       "< ttu-peer issue\n"
                                       "< ttu-peer> \n"
                                       "echo ttu-$((6*7))\n"
                                       "< /ttu-(?<n>\\S+)/\n"
                                       "echo 'got ${n}'\n"
                                       "< got 42\n");
  const std::string log = PathOf("script.log");
  TProcess utility = peer.SpawnInNamespace(
      {TTU_UTILITY_PATH, "--batch", "--file", script, "--host", "127.0.0.1"}, {}, log);
  ASSERT_GT(utility.Pid(), 0) << peer.Reason();
  const std::optional<int> status = utility.WaitFor(30s);
  ASSERT_TRUE(status.has_value()) << "the utility did not end";
  const std::string output = ReadFileText(log);
  EXPECT_EQ(ExitCode(*status), 0) << output;
  EXPECT_NE(output.find("\nttu-42\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\ngot 42\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PASS"), std::string::npos) << output;
}

}  // namespace
