// How a batch session that ends normally leaves its host: with the end of the stream and never a
// reset, whatever the host does once it sees that end (nothing, a last line, its own close), and
// without a host that never closes keeping the run for long.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UtilityRun.h"
#include "support/ScriptedHost.h"

namespace {

// What the host does once it sees the client's end of the stream.
enum class TAtTheEnd {
  kNothing,      // keeps its side open, as the scripted host does
  kSaysGoodbye,  // sends one more line, as a shell that prints "logout"
  kCloses,       // ends its stream too, as a telnet server does
};

struct TCloseCase {
  const char* name;
  TAtTheEnd atTheEnd;
  int hosts;
};

class BatchCloseTest : public BatchFixture, public ::testing::WithParamInterface<TCloseCase> {};

// The run ends within a short bound after the hosts saw its end, and no host was reset, also a
// moment after the program has gone (a reset would have come by then).
TEST_P(BatchCloseTest, SessionEndsWithTheEndOfTheStreamOnly) {
  const TCloseCase& row = GetParam();
  std::vector<std::unique_ptr<ScriptedHost>> hosts;
  std::vector<std::unique_ptr<TModem>> modems;
  std::vector<std::optional<Clock::time_point>> endSeen(static_cast<std::size_t>(row.hosts));
  std::vector<std::string> args = {"--batch", "--settle", "100", "--file",
                                   WriteFile("commands.txt", "ATZ\nATI\n")};
  for (int i = 0; i < row.hosts; ++i) {
    const std::string address = "127.0.0." + std::to_string(1 + i);
    hosts.push_back(std::make_unique<ScriptedHost>(address));
    ASSERT_TRUE(hosts.back()->Listening()) << hosts.back()->Error();
    modems.push_back(std::make_unique<TModem>(*hosts.back()));
    args.insert(args.end(), {"--host", address + ":" + std::to_string(hosts.back()->Port())});
  }
  const TOutcome outcome = RunUtility(args, [&] {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      modems[i]->Step();
      if (endSeen[i] || !hosts[i]->PeerClosed()) {
        continue;
      }
      endSeen[i] = Clock::now();
      if (row.atTheEnd == TAtTheEnd::kSaysGoodbye) {
        hosts[i]->Send("logout\r\n");
      } else if (row.atTheEnd == TAtTheEnd::kCloses) {
        hosts[i]->CloseGracefully();
      }
    }
  });
  const Clock::time_point ended = Clock::now();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::this_thread::sleep_for(milliseconds(50));
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    ASSERT_TRUE(endSeen[i].has_value()) << "host " << i << " never saw the end of the stream";
    EXPECT_FALSE(hosts[i]->PeerReset()) << "host " << i;
    EXPECT_EQ(hosts[i]->Received(), "ATZ\nATI\n") << "host " << i;
    EXPECT_LT(ended - *endSeen[i], std::chrono::seconds(2)) << "host " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCloseTest,
    ::testing::Values(TCloseCase{"HostDoesNothing", TAtTheEnd::kNothing, 1},
                      TCloseCase{"HostSaysGoodbye", TAtTheEnd::kSaysGoodbye, 1},
                      TCloseCase{"HostCloses", TAtTheEnd::kCloses, 1},
                      TCloseCase{"ManyHostsSayGoodbye", TAtTheEnd::kSaysGoodbye, 3}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
