// One host's run alone, with an owner of the test's own instead of the whole batch: a scripted
// host or a refusing port on loopback, the test's event loop, and the result the run hands over.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostRun.h"
#include "Options.h"
#include "support/EventLoopWait.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"
#include "support/TestFiles.h"

namespace {

class TTestOwner : public THostRunOwner {
 public:
  int Signal() const override { return signal; }
  void Output(const THostEntry&, const TReplyBlock& Lines) override {
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
      lines.emplace_back(Lines.Line(i));
    }
  }
  void FlushOutput() override {}
  void Say(const THostEntry&, const std::string& Message) override { said.push_back(Message); }
  void HostEnded(const THostEntry&, THostResult Result) override { result = std::move(Result); }

  int signal = 0;
  std::vector<std::string> lines;
  std::vector<std::string> said;
  std::optional<THostResult> result;
};

class HostRunTest : public ::testing::Test {
 protected:
  HostRunTest() {
    settings.commandFile = WriteTestFile(folder, "at.txt", "AT\nATI\n");
    settings.defaultPort = "telnet";
    settings.settle = std::chrono::milliseconds(100);
  }

  // Plays the command file to Host, to the run's end.
  void Play(const std::string& Host) {
    entry = {Host, 1, 0, Host, {}};
    run = std::make_unique<THostRun>(settings, owner, entry);
    ASSERT_TRUE(run->OpenRecords());
    run->Start();
    ASSERT_TRUE(WaitUntil([&] { return owner.result.has_value(); }, 10000));
  }

  QTemporaryDir folder;
  THostRunSettings settings;
  TTestOwner owner;
  THostEntry entry;
  std::unique_ptr<THostRun> run;
};

TEST_F(HostRunTest, PlaysTheFileAndPassesItsChecks) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  host.SetOnConnect("READY\r\n");
  settings.checks.Expect(TRegularExpression("^READY$"));
  Play("127.0.0.1:" + std::to_string(host.Port()));
  EXPECT_EQ(host.Received(), "AT\nATI\n");
  EXPECT_EQ(owner.lines, std::vector<std::string>{"READY"});
  EXPECT_EQ(owner.result->code, ExitCodes::kSuccess);
  EXPECT_EQ(owner.result->sent, 2);
  EXPECT_EQ(owner.result->replyLines, 1u);
  EXPECT_TRUE(owner.said.empty());
}

TEST_F(HostRunTest, RefusedIsNoSessionAndSaysWhy) {
  RefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  Play("127.0.0.1:" + refusing.PortText());
  EXPECT_EQ(owner.result->code, ExitCodes::kNoSession);
  EXPECT_FALSE(owner.result->judged);
  ASSERT_EQ(owner.said.size(), 1u);
  EXPECT_NE(owner.said[0].find("refused"), std::string::npos) << owner.said[0];
  EXPECT_EQ(owner.result->failures, owner.said);
}

// A signal reaches the run through its owner: the run ends at its next wake, and the host sees a
// client that leaves.
TEST_F(HostRunTest, SignalOfTheOwnerEndsTheRun) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  entry = {"127.0.0.1:" + std::to_string(host.Port()), 1, 0, "host", {}};
  run = std::make_unique<THostRun>(settings, owner, entry);
  ASSERT_TRUE(run->OpenRecords());
  run->Start();
  ASSERT_TRUE(WaitUntil([&] { return host.Received().find("AT\n") != std::string::npos; }));
  owner.signal = SIGTERM;
  run->WakeSoon();
  ASSERT_TRUE(WaitUntil([&] { return owner.result.has_value(); }));
  EXPECT_EQ(owner.result->code, ExitCodes::kSignalBase + SIGTERM);
  EXPECT_EQ(owner.result->sent, 1);
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
  EXPECT_FALSE(host.PeerReset());
}

}  // namespace
