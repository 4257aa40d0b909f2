// Names with several addresses, from the command line: batch mode and the window (offscreen, RUN
// pressed by --run) inside a network namespace of their own, whose hosts file maps the names and
// where scripted hosts listen on some of the addresses only.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/NetNamespace.h"
#include "support/Process.h"
#include "support/ScriptedHost.h"

namespace {

using namespace std::chrono_literals;

// Nothing listens on 127.0.0.2 or 127.0.0.1; the test's hosts listen on 127.0.0.3 and ::1.
constexpr const char* kHosts =
    "127.0.0.2 modem.ttu.test\n"
    "127.0.0.3 modem.ttu.test\n"
    "::1 dual.ttu.test\n"
    "127.0.0.1 dual.ttu.test\n";

// The transcript's entries, each without its time stamp ("2024-05-01T12:00:00.000 ").
std::vector<std::string> EntriesOf(const std::string& Path) {
  std::vector<std::string> entries;
  std::ifstream in(Path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    constexpr std::size_t kStampLength = 24;
    const bool stamped = line.size() > kStampLength && line[4] == '-' && line[10] == 'T' &&
                         line[kStampLength - 1] == ' ';
    entries.push_back(stamped ? line.substr(kStampLength) : "(no time stamp) " + line);
  }
  return entries;
}

class BatchAddressesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    space = std::make_unique<NetNamespace>("addresses",
                                           std::map<std::string, std::string>{{"hosts", kHosts}});
    if (!space->Ready()) {
      GTEST_SKIP() << space->Reason();
    }
    ASSERT_TRUE(space->Inside([this] {
      modemHost = std::make_unique<ScriptedHost>("127.0.0.3", 23);
      dualHost = std::make_unique<ScriptedHost>("::1", 23);
    }));
    ASSERT_TRUE(modemHost->Listening()) << modemHost->Error();
    ASSERT_TRUE(dualHost->Listening()) << dualHost->Error();
    char folderTemplate[] = "/tmp/ttu-addresses-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    folder = folderTemplate;
    commandFile = folder + "/commands.txt";
    std::ofstream(commandFile, std::ios::binary) << "ATZ\r\n";
  }

  void TearDown() override {
    if (!folder.empty()) {
      std::filesystem::remove_all(folder);
    }
  }

  // Starts the utility inside the namespace with Args; its output goes to Log.
  TProcess Start(const std::vector<std::string>& Args, const std::string& Log) {
    std::vector<std::string> argv{TTU_UTILITY_PATH};
    argv.insert(argv.end(), Args.begin(), Args.end());
    TLaunch launch;
    launch.Argv = space->Command(argv);
    launch.Env = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + folder,
                                          "LC_ALL=C"};
    launch.OutputPath = Log;
    launch.NewSession = true;
    TProcess utility;
    std::string error;
    EXPECT_TRUE(utility.Start(launch, &error)) << error;
    return utility;
  }

  std::unique_ptr<NetNamespace> space;
  std::unique_ptr<ScriptedHost> modemHost;
  std::unique_ptr<ScriptedHost> dualHost;
  std::string folder;
  std::string commandFile;
};

// The connecting entry names the first address tried; each further one tried is an entry of its
// own, so the last address named is the one that answered.
TEST_F(BatchAddressesTest, BatchRunConnectsToTheAddressThatAnswers) {
  const struct {
    const char* name;
    ScriptedHost* host;
    std::vector<std::string> entries;
  } runs[] = {
      {"modem.ttu.test",
       modemHost.get(),
       {"* connecting to modem.ttu.test (127.0.0.2) port 23", "* trying 127.0.0.3", "* connected",
        "> ATZ", "* closed"}},
      // IPv6 first, as the resolver orders it: 127.0.0.1 is never needed.
      {"dual.ttu.test",
       dualHost.get(),
       {"* connecting to dual.ttu.test (::1) port 23", "* connected", "> ATZ", "* closed"}},
  };
  for (const auto& run : runs) {
    const std::string transcript = folder + "/" + run.name + ".transcript";
    const std::string log = folder + "/" + run.name + ".log";
    TProcess utility = Start({"--batch", "--host", run.name, "--file", commandFile, "--transcript",
                              transcript, "--settle", "100"},
                             log);
    const std::optional<int> status = utility.WaitFor(30s);
    ASSERT_TRUE(status.has_value()) << run.name << ": the utility did not end";
    EXPECT_EQ(ExitCode(*status), 0) << run.name << ":\n" << ReadFileText(log);
    EXPECT_EQ(EntriesOf(transcript), run.entries) << run.name;
    EXPECT_EQ(run.host->Received(), "ATZ\n") << run.name;
  }
}

// The window's Modem IP is the same socket: its transcript tells the same story.
TEST_F(BatchAddressesTest, WindowRunConnectsToTheAddressThatAnswers) {
  const std::string transcript = folder + "/window.transcript";
  const std::string log = folder + "/window.log";
  TProcess window = Start({"-platform", "offscreen", "--host", "modem.ttu.test", "--file",
                           commandFile, "--transcript", transcript, "--run"},
                          log);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (modemHost->Received() != "ATZ\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(modemHost->Received(), "ATZ\n") << ReadFileText(log);
  EXPECT_TRUE(window.Running()) << "the window stays up after the run";
  window.Stop();
  const std::vector<std::string> entries = EntriesOf(transcript);
  EXPECT_EQ(entries, (std::vector<std::string>{"* connecting to modem.ttu.test (127.0.0.2) port 23",
                                               "* trying 127.0.0.3", "* connected", "> ATZ"}));
}

}  // namespace
