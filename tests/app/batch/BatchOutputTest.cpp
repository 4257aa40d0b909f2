// Standard output whose reader does not keep up: the run holds up no host but the ones whose lines
// wait, loses no line, and a signal still ends it at once with its table.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "UtilityRun.h"
#include "support/EventLoopWait.h"
#include "support/Process.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kCommands = "ATZ\nATI\nAT&V\n";

// Numbered lines as a host sends them, Bytes or a little more of them; Lines: how many.
std::string Flood(std::size_t Bytes, int& Lines) {
  std::string flood;
  for (Lines = 0; flood.size() < Bytes; ++Lines) {
    flood += "flood line " + std::to_string(Lines) + "\r\n";
  }
  return flood;
}

class BatchOutputTest : public BatchFixture {
 protected:
  // Starts the utility in batch mode with Args, its standard output the pipe's write end Out
  // (closed here, so that the utility alone holds it) and its standard error the file ErrPath().
  void Start(TProcess& Process, const std::vector<std::string>& Args, int Out) {
    const int err = ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    TLaunch launch;
    launch.Argv = {TTU_UTILITY_PATH, "--batch"};
    launch.Argv.insert(launch.Argv.end(), Args.begin(), Args.end());
    launch.StdOut = Out;
    launch.StdErr = err;
    ASSERT_TRUE(Process.Start(launch));
    ::close(Out);
    ::close(err);
  }
  std::string ErrPath() const { return PathOf("stderr"); }
};

// The reader of standard output never reads: a flooding host fills the pipe and the queue behind
// it. The other host still gets every line at the run's pace, and SIGINT ends the run within a
// moment, saying how much output its reader did not take.
TEST_F(BatchOutputTest, ReaderThatNeverReadsHoldsUpNoOtherHost) {
  ScriptedHost flooder;
  ScriptedHost modem;
  ASSERT_TRUE(flooder.Listening() && modem.Listening());
  int lines = 0;
  flooder.SetOnConnect(Flood(16 * 1024 * 1024, lines));

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  TProcess process;
  Start(process,
        {"--file", WriteFile("at.txt", kCommands), "--host", HostText(flooder), "--host",
         HostText(modem), "--settle", "100"},
        out[1]);

  // 300 ms, then a line every 500 ms: the last goes out after about 1.3 s.
  EXPECT_TRUE(WaitUntil([&] { return modem.Received() == kCommands; }, 5000))
      << "the other host got '" << modem.Received() << "'";
  EXPECT_TRUE(WaitUntil([&] { return flooder.Received() == kCommands; }, 5000));
  // Both runs end (each host sees the client leave); the run then waits for its reader.
  EXPECT_TRUE(WaitUntil([&] { return modem.PeerClosed() && flooder.PeerClosed(); }, 5000));
  ProcessEventsFor(200);
  EXPECT_TRUE(process.Running()) << "ended though its reader has not read";

  const auto signalled = std::chrono::steady_clock::now();
  ::kill(process.Pid(), SIGINT);
  const std::optional<int> status = process.WaitFor(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value()) << "SIGINT did not end the run";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
  EXPECT_EQ(ExitCode(*status), 128 + SIGINT);
  const std::string shown = ReadFile(ErrPath());
  EXPECT_NE(shown.find("bytes of standard output were not written"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 hosts: 2 passed"), std::string::npos) << shown;
  ::close(out[0]);
}

// A reader that is slow but reads: every line arrives, whole and in order, and the run ends once
// the reader has taken the last of them.
TEST_F(BatchOutputTest, SlowReaderGetsEveryLine) {
  ScriptedHost flooder;
  ASSERT_TRUE(flooder.Listening());
  int lines = 0;
  flooder.SetOnConnect(Flood(8 * 1024 * 1024, lines));
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  TProcess process;
  Start(process,
        {"--file", WriteFile("at.txt", "AT\n"), "--host", HostText(flooder), "--settle", "300"},
        out[1]);
  // Read in small pieces with pauses, far slower than the host sends.
  std::string received;
  char buffer[16 * 1024];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
    if (received.size() < 2 * 1024 * 1024) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  ::close(out[0]);
  EXPECT_EQ(ExitCode(process.Wait()), 0);
  std::string expected;
  for (int i = 0; i < lines; ++i) {
    expected += "flood line " + std::to_string(i) + "\n";
  }
  EXPECT_TRUE(received == expected) << "got " << received.size() << " bytes of " << expected.size();
}

// A reader that has gone: the write fails with the system's reason and the run says so (exit 74),
// where the program would otherwise have died of SIGPIPE.
TEST_F(BatchOutputTest, ReaderThatHasGoneIsAWriteError) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening());
  host.SetOnConnect("hello\r\n");
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(out[0]);
  TProcess process;
  Start(process,
        {"--file", WriteFile("at.txt", "AT\n"), "--host", HostText(host), "--settle", "100"},
        out[1]);
  EXPECT_EQ(ExitCode(process.Wait()), 74);
  const std::string shown = ReadFile(ErrPath());
  EXPECT_NE(shown.find("write error: Broken pipe"), std::string::npos) << shown;
}

}  // namespace
