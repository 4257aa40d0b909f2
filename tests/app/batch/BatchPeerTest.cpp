// Batch mode against a real telnet server: busybox telnetd in a network namespace of its own,
// where the utility runs with nothing but PATH, HOME and LC_ALL in its environment (no display).

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TelnetPeer.h"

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

TEST(BatchPeerTest, RunsAgainstBusyboxTelnetd) {
  TelnetPeer peer(TelnetPeer::Kind::kBusybox);
  const TelnetPeer::Outcome outcome = peer.Start();
  if (outcome == TelnetPeer::Outcome::kUnavailable) {
    GTEST_SKIP() << peer.Reason();
  }
  ASSERT_EQ(outcome, TelnetPeer::Outcome::kReady) << peer.Reason();
  char folderTemplate[] = "/tmp/ttu-batch-peer-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  const std::string commandFile = folder + "/commands.txt";
  std::ofstream(commandFile, std::ios::binary) << kCommandFile;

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
    const std::string log = folder + "/" + run.name + ".log";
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
  std::filesystem::remove_all(folder);
}

}  // namespace
