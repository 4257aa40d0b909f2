// The run as a state machine, driven by a clock of the test's own: no real waiting, so every step
// of the pace can be checked to the millisecond, also across the wrap of the 32-bit clock.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Exception.h"
#include "ScriptRun.h"
#include "support/TestFiles.h"

namespace {

using TOutcome = TScriptRun::TOutcome;

// A target whose session, prompt and clock the test sets, and which records what the run did.
class TTestTarget : public TScriptRun::TTarget {
 public:
  std::uint32_t now = 0;
  bool connected = true;
  bool stop = false;
  bool prompt = false;
  std::string path;
  std::string connectError;
  std::string sendError;
  bool lookingUp = false;
  std::string lookupFailure;
  bool connectFailed = false;
  std::vector<std::string> log;  // "connect", "send TEXT@MS", "missed TEXT"

  void Connect() override {
    log.push_back("connect");
    if (!connectError.empty()) {
      throw Exception(connectError);
    }
  }
  bool IsConnected() const override { return connected; }
  std::string CommandFilePath() const override { return path; }
  void Send(const std::string& Piece) override {
    if (!sendError.empty()) {
      throw Exception(sendError);
    }
    log.push_back("send " + Piece + "@" + std::to_string(now));
    prompt = false;
  }
  bool StopRequested() const override { return stop; }
  bool PromptSeen() const override { return prompt; }
  void PromptMissed(const std::string& Piece) override { log.push_back("missed " + Piece); }
  std::uint32_t Now() const override { return now; }
  bool LookingUp() const override { return lookingUp; }
  std::string LookupFailure() const override { return lookupFailure; }
  bool ConnectFailed() const override { return connectFailed; }
};

class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override { target.path = WriteTestFile(folder, "at.txt", "AT\nATI\n"); }

  // Moves the clock to At, advancing the run at every millisecond on the way, as timers and
  // events would; returns whether it has ended.
  bool RunUntil(TScriptRun& Run, std::uint32_t At) { return RunUntil(Run, At, target); }
  static bool RunUntil(TScriptRun& Run, std::uint32_t At, TTestTarget& Target) {
    while (Target.now != At) {
      ++Target.now;
      if (Run.Advance()) {
        return true;
      }
    }
    return Run.Ended();
  }

  QTemporaryDir folder;
  TTestTarget target;
};

TEST_F(ScriptRunTest, FirstPieceAfter300MsThenOneEvery500Ms) {
  TScriptRun run(target, {});
  run.Start();
  EXPECT_EQ(run.RemainingWait(), 300u);
  EXPECT_FALSE(RunUntil(run, 299));
  EXPECT_EQ(run.RemainingWait(), 1u);
  EXPECT_FALSE(RunUntil(run, 1299));
  EXPECT_EQ(target.log, (std::vector<std::string>{"connect", "send AT\n@300", "send ATI\n@800"}));
  EXPECT_EQ(run.RemainingWait(), 1u);
  EXPECT_TRUE(RunUntil(run, 1300));
  EXPECT_EQ(run.Outcome(), TOutcome::kPlayed);
  EXPECT_EQ(run.PiecesSent(), 2);
}

// Timers may fire late, but never early: a late Advance sends at once, and the next wait counts
// from that send.
TEST_F(ScriptRunTest, ALateWakeSendsAtOnceAndTheNextWaitCountsFromThere) {
  TScriptRun run(target, {});
  run.Start();
  target.now = 350;
  EXPECT_FALSE(run.Advance());
  EXPECT_EQ(run.RemainingWait(), 500u);
  target.now = 849;
  EXPECT_FALSE(run.Advance());
  target.now = 850;
  EXPECT_FALSE(run.Advance());
  EXPECT_EQ(target.log, (std::vector<std::string>{"connect", "send AT\n@350", "send ATI\n@850"}));
}

TEST_F(ScriptRunTest, WaitsSurviveTheWrapOfTheClock) {
  target.now = std::numeric_limits<std::uint32_t>::max() - 100;
  TScriptRun run(target, {});
  run.Start();
  EXPECT_FALSE(RunUntil(run, 198));
  EXPECT_EQ(target.log.size(), 1u);
  EXPECT_FALSE(RunUntil(run, 199));
  EXPECT_EQ(target.log.back(), "send AT\n@199");
}

// A connect timeout past the connect wait: the first piece goes as soon as the session is up
// after the 300 ms, and the run gives up at the timeout, or at once when every attempt failed.
TEST_F(ScriptRunTest, ConnectTimeoutWaitsForTheSessionUpToItsEnd) {
  struct TCase {
    const char* name;
    std::uint32_t connectedAt;  // 0: never
    std::uint32_t failedAt;     // 0: never
    std::vector<std::string> log;
    TOutcome outcome;
    std::uint32_t endedAt;
  };
  for (const TCase& c : {TCase{"up early",
                               100,
                               0,
                               {"connect", "send AT\n@300", "send ATI\n@800"},
                               TOutcome::kPlayed,
                               1300},
                         TCase{"up late",
                               1000,
                               0,
                               {"connect", "send AT\n@1000", "send ATI\n@1500"},
                               TOutcome::kPlayed,
                               2000},
                         TCase{"never up", 0, 0, {"connect"}, TOutcome::kNoSession, 3000},
                         TCase{"refused", 0, 700, {"connect"}, TOutcome::kNoSession, 700}}) {
    SCOPED_TRACE(c.name);
    TTestTarget own;
    own.path = target.path;
    own.connected = false;
    TScriptRun run(own, {false, std::chrono::milliseconds(5000), std::chrono::milliseconds(3000)});
    run.Start();
    while (!run.Ended() && own.now < 5000) {
      ++own.now;
      own.connected = c.connectedAt != 0 && own.now >= c.connectedAt;
      own.connectFailed = c.failedAt != 0 && own.now >= c.failedAt;
      run.Advance();
    }
    EXPECT_EQ(own.log, c.log);
    EXPECT_EQ(run.Outcome(), c.outcome);
    EXPECT_EQ(own.now, c.endedAt);
  }
}

// A name looked up in the background: the connect wait starts when the lookup ends, and a failed
// lookup ends the run as a connect that raised does.
TEST_F(ScriptRunTest, ConnectWaitStartsWhenTheLookupEnds) {
  target.lookingUp = true;
  TScriptRun run(target, {});
  run.Start();
  EXPECT_EQ(run.State(), TScriptRun::TState::kLookingUp);
  EXPECT_FALSE(RunUntil(run, 4000));
  target.lookingUp = false;  // the owner advances the run when the lookup ends
  EXPECT_FALSE(run.Advance());
  EXPECT_FALSE(RunUntil(run, 4300));
  EXPECT_EQ(target.log, (std::vector<std::string>{"connect", "send AT\n@4300"}));

  TTestTarget failing;
  failing.path = target.path;
  failing.lookingUp = true;
  TScriptRun failed(failing, {});
  failed.Start();
  EXPECT_FALSE(RunUntil(failed, 2000, failing));
  failing.lookingUp = false;
  failing.lookupFailure =
      "connect: WSocketResolveHost: Cannot convert host address 'x', Error #11001";
  EXPECT_TRUE(RunUntil(failed, 2001, failing));
  EXPECT_EQ(failed.Outcome(), TOutcome::kError);
  EXPECT_EQ(failed.ErrorMessage(), failing.lookupFailure);
  EXPECT_EQ(failing.log, std::vector<std::string>{"connect"});
}

TEST_F(ScriptRunTest, EndsWithoutSendingWhenNotConnectedOrNoFile) {
  struct TCase {
    const char* name;
    bool connected;
    bool validPath;
    TOutcome outcome;
  };
  for (const TCase& c : {TCase{"not connected", false, true, TOutcome::kNoSession},
                         TCase{"no file", true, false, TOutcome::kNoFile}}) {
    SCOPED_TRACE(c.name);
    TTestTarget own;
    own.connected = c.connected;
    own.path = c.validPath ? target.path : folder.filePath("missing.txt").toStdString();
    TScriptRun run(own, {});
    run.Start();
    own.now = 300;
    EXPECT_TRUE(run.Advance());
    EXPECT_EQ(run.Outcome(), c.outcome);
    EXPECT_EQ(own.log, std::vector<std::string>{"connect"});
  }
}

// The path is read when the connect wait ends: one chosen during the wait is the one played.
TEST_F(ScriptRunTest, ReadsThePathWhenTheConnectWaitEnds) {
  const std::string chosen = target.path;
  target.path.clear();
  TScriptRun run(target, {});
  run.Start();
  RunUntil(run, 299);
  target.path = chosen;
  RunUntil(run, 300);
  EXPECT_EQ(target.log.back(), "send AT\n@300");
}

TEST_F(ScriptRunTest, AStopEndsAnyWaitAtOnce) {
  for (const std::uint32_t stopAt : {100u, 400u}) {
    SCOPED_TRACE(stopAt);
    TTestTarget own;
    own.path = target.path;
    TScriptRun run(own, {});
    run.Start();
    RunUntil(run, stopAt, own);
    own.stop = true;
    EXPECT_TRUE(run.Advance());
    EXPECT_EQ(run.Outcome(), TOutcome::kStopped);
    EXPECT_EQ(run.PiecesSent(), stopAt < 300 ? 0 : 1);
  }
}

// The host that closes after the last piece has been sent has heard the whole file.
TEST_F(ScriptRunTest, AStopAfterTheLastPieceStillPlayedTheFile) {
  TScriptRun run(target, {});
  run.Start();
  RunUntil(run, 900);
  target.stop = true;
  EXPECT_TRUE(run.Advance());
  EXPECT_EQ(run.Outcome(), TOutcome::kPlayed);
}

TEST_F(ScriptRunTest, ErrorsOfConnectAndSendEndTheRunWithTheirMessage) {
  TTestTarget refusing;
  refusing.connectError = "connect: Host not found";
  TScriptRun unresolved(refusing, {});
  unresolved.Start();
  EXPECT_TRUE(unresolved.Ended());
  EXPECT_EQ(unresolved.Outcome(), TOutcome::kError);
  EXPECT_EQ(unresolved.ErrorMessage(), "connect: Host not found");

  target.sendError = "Socket is not connected";
  TScriptRun closed(target, {});
  closed.Start();
  EXPECT_TRUE(RunUntil(closed, 300));
  EXPECT_EQ(closed.Outcome(), TOutcome::kError);
  EXPECT_EQ(closed.ErrorMessage(), "Socket is not connected");
  EXPECT_EQ(closed.PiecesSent(), 0);
}

TEST_F(ScriptRunTest, PromptPacingSendsWhenThePromptComesOrItsTimeoutEnds) {
  TScriptRun run(target, {true, std::chrono::milliseconds(2000)});
  run.Start();
  RunUntil(run, 300);
  EXPECT_EQ(run.RemainingWait(), 2000u);
  RunUntil(run, 420);
  target.prompt = true;  // the host's text now ends with the prompt
  EXPECT_FALSE(run.Advance());
  EXPECT_EQ(target.log.back(), "send ATI\n@420");
  EXPECT_TRUE(RunUntil(run, 2420));  // no prompt after the last piece: its timeout ends the run
  EXPECT_EQ(target.log.back(), "missed ATI\n");
  EXPECT_EQ(run.PromptTimeouts(), 1);
  EXPECT_EQ(run.FirstPieceWithoutPrompt(), "ATI\n");
  EXPECT_EQ(run.Outcome(), TOutcome::kPlayed);
}

// Each run has its own state: one run's steps never move another (the window's RUN pressed during
// a run starts a second run over the same session).
TEST_F(ScriptRunTest, TwoRunsOverOneTargetKeepTheirOwnPace) {
  TScriptRun first(target, {});
  first.Start();
  RunUntil(first, 300);
  TScriptRun second(target, {});
  second.Start();  // at 300
  EXPECT_FALSE(RunUntil(second, 1100));
  EXPECT_TRUE(RunUntil(second, 1600));
  // The first, held meanwhile, sends its next piece at once when advanced again.
  EXPECT_FALSE(first.Advance());
  EXPECT_EQ(target.log,
            (std::vector<std::string>{"connect", "send AT\n@300", "connect", "send AT\n@600",
                                      "send ATI\n@1100", "send ATI\n@1600"}));
}

}  // namespace
