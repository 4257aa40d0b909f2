// The telnet engine against the telnet servers Debian ships, each in a network namespace of its
// own: connect, live through the server's option negotiation, reach the shell, run a command and
// see the server close the session.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "System.h"
#include "TnCnx.h"
#include "support/EventLoopWait.h"
#include "support/TelnetPeer.h"

namespace {

// Generous: a slow CI machine must never make these tests fail on timing.
constexpr int kTimeoutMs = 10000;

// Routes the engine's diagnostic trace into a list for the test's lifetime.
class TraceCapture {
 public:
  TraceCapture() {
    SetDebugOutputSink([this](const std::string& Text) { lines.push_back(Text); });
  }
  ~TraceCapture() { SetDebugOutputSink(nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines;
};

std::string Printable(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// The PIDs of the living processes whose network namespace is the one described by ns.
std::vector<std::string> ProcessesIn(const struct stat& ns) {
  std::vector<std::string> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    struct stat st {};
    if (::stat((entry.path() / "ns" / "net").c_str(), &st) == 0 && st.st_dev == ns.st_dev &&
        st.st_ino == ns.st_ino) {
      pids.push_back(entry.path().filename().string());
    }
  }
  return pids;
}

struct PeerCase {
  TelnetPeer::Kind kind;
  // How often the server asks for the terminal type (TERMINAL-TYPE SEND).
  int termTypeRequests;
  // $TERM in the server's shell: set from the engine's TERMINAL-TYPE answer where the server asks
  // for it, and left to the fixture's shell ("none") where it does not.
  std::string term;
};

void PrintTo(const PeerCase& peerCase, std::ostream* os) {
  *os << TelnetPeer::KindName(peerCase.kind);
}

class TelnetPeerTest : public ::testing::TestWithParam<PeerCase> {};

std::string CaseName(const ::testing::TestParamInfo<PeerCase>& info) {
  return TelnetPeer::KindName(info.param.kind);
}

// Brings the peer up and moves this thread into its namespace, or skips when the machine cannot.
#define START_PEER_OR_SKIP(peer)                                         \
  do {                                                                   \
    const TelnetPeer::Outcome outcome_ = (peer).Start();                 \
    if (outcome_ == TelnetPeer::Outcome::kUnavailable) {                 \
      GTEST_SKIP() << (peer).Reason();                                   \
    }                                                                    \
    ASSERT_EQ(outcome_, TelnetPeer::Outcome::kReady) << (peer).Reason(); \
    ASSERT_TRUE((peer).Enter()) << (peer).Reason();                      \
  } while (false)

TEST_P(TelnetPeerTest, EngineNegotiatesRunsACommandAndSeesTheClose) {
  TelnetPeer peer(GetParam().kind);
  START_PEER_OR_SKIP(peer);
  TraceCapture trace;

  TTnCnx cnx(nullptr);
  std::string data;
  std::vector<std::uint16_t> connected;
  std::vector<std::uint16_t> closed;
  std::vector<std::string> displayed;
  int termTypeRequests = 0;
  cnx.SetHost("127.0.0.1");
  cnx.SetPort("telnet");
  cnx.OnDataAvailable = [&](TTnCnx*, const char* Buffer, std::int32_t Len) {
    EXPECT_EQ(Buffer[Len], '\0') << "a delivered block ends in a 0 byte";
    data.append(Buffer, static_cast<std::size_t>(Len));
  };
  cnx.OnSessionConnected = [&](TTnCnx*, std::uint16_t Error) { connected.push_back(Error); };
  cnx.OnSessionClosed = [&](TTnCnx*, std::uint16_t Error) { closed.push_back(Error); };
  cnx.OnDisplay = [&](TTnCnx*, const std::string& Str) { displayed.push_back(Str); };
  cnx.OnTermType = [&](TComponent*) { ++termTypeRequests; };

  cnx.Connect();
  // The prompt comes only once the server is content with the negotiation; the inetutils server
  // waits for the answers to its DO TERMINAL-TYPE and TERMINAL-TYPE SEND before it starts the
  // shell.
  const std::string prompt(TelnetPeer::kPrompt);
  ASSERT_TRUE(WaitUntil([&] { return data.find(prompt) != std::string::npos; }, kTimeoutMs))
      << "no prompt; data so far: " << Printable(data);
  EXPECT_EQ(connected, std::vector<std::uint16_t>{0});
  EXPECT_TRUE(cnx.IsConnected());
  EXPECT_EQ(data.find('\xFF'), std::string::npos) << "telnet commands leaked into the data";
  // Both servers take the echo (WILL ECHO), so the engine must not echo locally.
  EXPECT_FALSE(cnx.LocalEcho());
  EXPECT_EQ(termTypeRequests, GetParam().termTypeRequests);
  if (GetParam().kind == TelnetPeer::Kind::kBusybox) {
    EXPECT_NE(data.find("ttu-peer issue"), std::string::npos) << Printable(data);
  }

  // The arithmetic proves the shell ran it: the echoed command line holds no "ttu-42".
  data.clear();
  const std::string command = "echo ttu-$((6*7)) term=$TERM\r\n";
  EXPECT_EQ(cnx.SendStr(command), static_cast<std::int32_t>(command.size()));
  const std::string expected = "ttu-42 term=" + GetParam().term + "\r\n";
  ASSERT_TRUE(
      WaitUntil([&] { return data.find(expected + prompt) != std::string::npos; }, kTimeoutMs))
      << "data: " << Printable(data);

  // The shell ends, and with it the server's session: the host closes the connection.
  EXPECT_EQ(cnx.SendStr("exit\r\n"), 6);
  ASSERT_TRUE(WaitUntil([&] { return !closed.empty(); }, kTimeoutMs))
      << "data: " << Printable(data);
  EXPECT_EQ(closed, std::vector<std::uint16_t>{0});
  EXPECT_FALSE(cnx.IsConnected());
  EXPECT_EQ(displayed, std::vector<std::string>{"\r\n**** Remote has closed ****\r\n"});
  EXPECT_EQ(connected, std::vector<std::uint16_t>{0});

  // Neither server sends commands outside the engine's set, nor bytes 244 to 248 as data.
  std::string traced;
  for (const std::string& line : trace.lines) {
    traced += line;
  }
  EXPECT_EQ(Printable(traced), "");
}

// The fixture itself: a socket made after Enter() reaches the server, and nothing of the peer
// (namespace, server, the session still open) outlives the fixture.
TEST_P(TelnetPeerTest, FixtureReachesTheServerAndCleansUp) {
  struct stat home {};
  ASSERT_EQ(::stat("/proc/thread-self/ns/net", &home), 0);
  std::string name;
  pid_t server = -1;
  struct stat peerNs {};
  int held = -1;
  {
    TelnetPeer peer(GetParam().kind);
    START_PEER_OR_SKIP(peer);
    name = peer.NamespaceName();
    server = peer.ServerPid();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(peer.Leave()) << peer.Reason();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(23);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, kTimeoutMs), 1);
    unsigned char first = 0;
    EXPECT_EQ(::recv(fd, &first, 1, 0), 1);
    EXPECT_EQ(first, 255) << "the server opens with a telnet command";
    ::close(fd);
    // Hold a second session open while the fixture goes away.
    ASSERT_TRUE(peer.Enter());
    ASSERT_EQ(::stat("/proc/thread-self/ns/net", &peerNs), 0);
    held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(held, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  }
  struct stat now {};
  ASSERT_EQ(::stat("/proc/thread-self/ns/net", &now), 0);
  EXPECT_EQ(now.st_ino, home.st_ino) << "the thread is back in its own namespace";
  EXPECT_FALSE(std::filesystem::exists("/run/netns/" + name));
  EXPECT_EQ(::kill(server, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(ProcessesIn(peerNs), std::vector<std::string>{});
  ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Peers, TelnetPeerTest,
                         ::testing::Values(PeerCase{TelnetPeer::Kind::kBusybox, 0, "none"},
                                           PeerCase{TelnetPeer::Kind::kInetutils, 1, "vt100"}),
                         CaseName);

}  // namespace
