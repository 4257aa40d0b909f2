// What happens before a session is up, when it must not hold the run up: a name whose lookup never
// ends (a resolver of the test's own, in a namespace, that never answers) and a host that takes a
// second to be connected (a full listen queue drops the first SYN; the system sends it again).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "UtilityRun.h"
#include "support/EventLoopWait.h"
#include "support/ListenSocket.h"
#include "support/NetNamespace.h"
#include "support/Process.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kCommands = "ATZ\nATI\nAT&V\n";

// A UDP socket on the resolver's address that takes every question and answers none.
class TSilentResolver {
 public:
  explicit TSilentResolver(const char* Address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    ::inet_pton(AF_INET, Address, &at.sin_addr);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~TSilentResolver() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  TSilentResolver(const TSilentResolver&) = delete;
  TSilentResolver& operator=(const TSilentResolver&) = delete;
  bool Ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A name the resolver never answers for, beside a modem: the modem gets every line at the run's
// pace while the lookup hangs, and SIGINT during the lookup ends the run at once.
TEST(BatchLookupTest, NameThatIsNeverAnsweredHoldsUpNoOtherHost) {
  NetNamespace space("lookup",
                     {{"resolv.conf", "nameserver 127.0.0.53\noptions timeout:3 attempts:2\n"}});
  if (!space.Ready()) {
    GTEST_SKIP() << space.Reason();
  }
  std::unique_ptr<ScriptedHost> modem;
  std::unique_ptr<TSilentResolver> resolver;
  ASSERT_TRUE(space.Inside([&] {
    modem = std::make_unique<ScriptedHost>("127.0.0.1");
    resolver = std::make_unique<TSilentResolver>("127.0.0.53");
  }));
  ASSERT_TRUE(modem->Listening() && resolver->Ok());
  char folderTemplate[] = "/tmp/ttu-lookup-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  const std::string commands = folder + "/at.txt";
  std::ofstream(commands, std::ios::binary) << kCommands;
  TLaunch launch;
  launch.Argv =
      space.Command({TTU_UTILITY_PATH, "--batch", "--file", commands, "--host", "hangs.ttu.test",
                     "--host", "127.0.0.1:" + std::to_string(modem->Port()), "--settle", "100"});
  launch.OutputPath = folder + "/output";
  TProcess utility;
  std::string error;
  ASSERT_TRUE(utility.Start(launch, &error)) << error;

  EXPECT_TRUE(WaitUntil([&] { return modem->Received() == kCommands; }, 3000))
      << "the modem got '" << modem->Received() << "' while the other name was looked up";
  EXPECT_TRUE(WaitUntil([&] { return modem->PeerClosed(); }, 3000));
  EXPECT_TRUE(utility.Running()) << "the lookup ended early: " << ReadFileText(launch.OutputPath);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(utility.Pid(), SIGINT);
  const std::optional<int> status = utility.WaitFor(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
  EXPECT_EQ(ExitCode(*status), 128 + SIGINT);
  const std::string shown = ReadFileText(launch.OutputPath);
  EXPECT_NE(shown.find("hangs.ttu.test  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 passed"), std::string::npos) << shown;
  std::filesystem::remove_all(folder);
}

// A name no source knows (the namespace's name service is its hosts file alone, so no real DNS is
// asked): no session, exit 2, and the resolver's own error on standard error, as with a lookup
// that blocks.
TEST(BatchLookupTest, UnknownNameIsNoSession) {
  NetNamespace space("unknown", {{"nsswitch.conf", "hosts: files\n"}, {"hosts", ""}});
  if (!space.Ready()) {
    GTEST_SKIP() << space.Reason();
  }
  char folderTemplate[] = "/tmp/ttu-unknown-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  std::ofstream(folder + "/at.txt", std::ios::binary) << "ATZ\n";
  TLaunch launch;
  launch.Argv = space.Command({TTU_UTILITY_PATH, "--batch", "--host", "no.such.host.invalid",
                               "--file", folder + "/at.txt"});
  launch.OutputPath = folder + "/output";
  EXPECT_EQ(RunToExit(launch), 2);
  EXPECT_EQ(ReadFileText(launch.OutputPath),
            "telnet-test-utility: connect: WSocketResolveHost: Cannot convert host address "
            "'no.such.host.invalid', Error #11001.\n");
  std::filesystem::remove_all(folder);
}

class BatchConnectTest : public BatchFixture {};

// The listen queue holds one connection that is never accepted until half a second in: the
// utility's SYN is dropped and sent again after a second. The default connect timeout gives up at
// 300 ms; a longer one gets the session, and the first line goes as soon as it is up.
TEST_F(BatchConnectTest, SlowConnectPassesWithALongerConnectTimeout) {
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "--connect-timeout 3000" : "the default");
    const TListenSocket listener({.Backlog = 0, .NonBlocking = true});
    ASSERT_TRUE(listener.Ok()) << listener.Error();
    // The connection that fills the queue.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(listener.Port());
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    std::vector<std::string> args = {"--batch",
                                     "--host",
                                     "127.0.0.1:" + std::to_string(listener.Port()),
                                     "--file",
                                     WriteFile("at.txt", "AT\n"),
                                     "--settle",
                                     "100"};
    if (longer) {
      args.insert(args.end(), {"--connect-timeout", "3000"});
    }
    const auto start = Clock::now();
    bool fillerTaken = false;
    int session = -1;
    Clock::time_point sessionAccepted;
    Clock::time_point firstLine;
    std::string received;
    const TOutcome outcome = RunUtility(args, [&] {
      if (Clock::now() - start > milliseconds(500) && session < 0) {
        // The first connection accepted is the filler's; the next is the utility's.
        if (const int taken = ::accept(listener.Fd(), nullptr, nullptr); taken >= 0) {
          if (fillerTaken) {
            session = taken;
            sessionAccepted = Clock::now();
          } else {
            fillerTaken = true;
            ::close(taken);
          }
        }
      }
      if (session >= 0) {
        char buffer[256];
        const ssize_t n = ::recv(session, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          if (received.empty()) {
            firstLine = Clock::now();
          }
          received.append(buffer, static_cast<std::size_t>(n));
        }
      }
    });
    ::close(filler);
    if (session >= 0) {
      ::close(session);
    }
    if (longer) {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      EXPECT_NE(received.find("AT\n"), std::string::npos);
      // Connected about a second in, long after the 300 ms: the line goes at once, not when the
      // connect timeout would have run out.
      EXPECT_LT(firstLine - sessionAccepted, milliseconds(500));
    } else {
      EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
      EXPECT_NE(outcome.err.find("not connected 300 ms after connecting"), std::string::npos)
          << outcome.err;
    }
  }
}

}  // namespace
