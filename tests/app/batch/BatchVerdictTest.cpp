// The verdict of a batch run as the program gives it, against scripted hosts: one behaviour, one
// result, whatever the timing; what is the run's and what is a host's; and what the table and the
// JUnit report show of it.

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "TableText.h"
#include "UtilityRun.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kProgram = "telnet-test-utility: ";
const std::string kClosed = "the host closed the session before the file was played";

class BatchVerdictTest : public BatchFixture {
 protected:
  std::vector<std::string> Args(const std::vector<std::string>& Hosts,
                                const std::vector<std::string>& More) {
    std::vector<std::string> args = {"--batch", "--file", WriteFile("commands.txt", "ATZ\nATI\n")};
    for (const std::string& host : Hosts) {
      args.insert(args.end(), {"--host", host});
    }
    args.insert(args.end(), More.begin(), More.end());
    return args;
  }
};

// A host that accepts and at once resets: the socket tells the reset as the connect's outcome
// when it comes before the event loop looks, and as the end of a connected session when it comes
// after. Twelve hosts at once meet both timings; every one is CLOSED, and so is a host alone,
// with the message of a host that closed.
TEST_F(BatchVerdictTest, HostThatResetsWhatItAcceptedIsAlwaysClosed) {
  constexpr int kHosts = 12;
  std::vector<std::unique_ptr<ScriptedHost>> hosts;
  std::vector<std::string> texts;
  for (int i = 0; i < kHosts; ++i) {
    hosts.push_back(std::make_unique<ScriptedHost>("127.0.0." + std::to_string(1 + i % 4)));
    ASSERT_TRUE(hosts.back()->Listening()) << hosts.back()->Error();
    hosts.back()->Reset();
    texts.push_back("127.0.0." + std::to_string(1 + i % 4) + ":" +
                    std::to_string(hosts.back()->Port()));
  }
  const TOutcome many = RunUtility(Args(texts, {"--settle", "0"}));
  EXPECT_EQ(many.exitCode, 3) << many.err;
  const auto cells = ResultCells(many.err, texts);
  for (const std::string& text : texts) {
    EXPECT_EQ(cells.count(text) ? cells.at(text) : "no row", "CLOSED") << text;
  }

  for (int run = 0; run < 4; ++run) {
    hosts[0]->Reset();
    const TOutcome one = RunUtility(Args({texts[0]}, {"--settle", "0"}));
    EXPECT_EQ(one.exitCode, 3) << one.err;
    EXPECT_EQ(one.err, kProgram + kClosed + "\nFAIL: " + kClosed + "\n");
  }
}

}  // namespace
