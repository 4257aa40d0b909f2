// TWSocket through real loopback connections to a scripted host.

#include "WSocket.h"
#include "WSocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/ListenSocket.h"
#include "support/NetNamespace.h"
#include "support/Process.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"

namespace {

const char* StateName(TSocketState State) {
  switch (State) {
    case wsClosed:
      return "wsClosed";
    case wsConnected:
      return "wsConnected";
    case wsConnecting:
      return "wsConnecting";
    case wsOpened:
      return "wsOpened";
    default:
      return "other";
  }
}

// The message of the ESocketException that Call raises, or "(nothing raised)".
template <typename Call>
std::string RaisedBy(Call&& call) {
  try {
    call();
  } catch (const ESocketException& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// A socket whose events are written to a log, each with the state seen during the call. The
// data handler reads once per call, as the telnet engine does.
struct Client {
  TWSocket socket{nullptr};
  std::vector<std::string> log;
  std::string received;

  Client() {
    socket.OnSessionConnected = [this](TWSocket* Sender, std::uint16_t Error) {
      log.push_back("connected(" + std::to_string(Error) + ") " + StateName(Sender->State()));
    };
    socket.OnSessionClosed = [this](TWSocket* Sender, std::uint16_t Error) {
      log.push_back("closed(" + std::to_string(Error) + ") " + StateName(Sender->State()));
    };
    socket.OnTryingNextAddress = [this](TWSocket* Sender, std::uint16_t Error) {
      log.push_back("trying(" + std::to_string(Error) + ") " + Sender->ResolvedAddress());
    };
    socket.OnDataAvailable = [this](TWSocket* Sender, std::uint16_t) { ReadOnce(Sender); };
  }

  void ReadOnce(TWSocket* Sender) {
    char buffer[2048];
    const std::int32_t n = Sender->Receive(buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      log.push_back("receive 0");
    } else if (Sender->LastError() != wsa::kWouldBlock) {
      // "Nothing to read now" is no event: after a read that filled the buffer the socket asks
      // again without looking first, and the bytes may not all have arrived yet.
      log.push_back("receive -1 " + std::to_string(Sender->LastError()));
    }
  }

  void Connect(const std::string& Addr, const std::string& Port, const std::string& Proto = "tcp") {
    socket.SetProto(Proto);
    socket.SetPort(Port);
    socket.SetAddr(Addr);
    socket.Connect();
  }
  void Connect(const ScriptedHost& Host, const std::string& Addr = "127.0.0.1") {
    Connect(Addr, std::to_string(Host.Port()));
  }

  bool WaitForEvent(const std::string& Entry) {
    return WaitUntil([&] { return std::find(log.begin(), log.end(), Entry) != log.end(); });
  }
  bool WaitConnected() { return WaitForEvent("connected(0) wsConnected"); }
  bool WaitReceived(const std::string& Bytes) {
    return WaitUntil([&] { return received == Bytes; });
  }
};

using Log = std::vector<std::string>;

// ---- Error texts -------------------------------------------------------------------------------

TEST(WSocketErrorDescTest, DescribesTheFixedRowsAndNothingElse) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {0, "No Error"},
      {10035, "Operation would block"},
      {10054, "Connection reset by peer"},
      {10060, "Connection timed out"},
      {10061, "Connection refused"},
      {10071, "Too many levels of remote in path"},
      {10091, "Network sub-system is unusable"},
      {11004, "No Data"},
      {10072, "Not a WinSock error"},  // a gap in the numbering
      {11005, "Not a WinSock error"},
      {-10061, "Not a WinSock error"},
      {1, "Not a WinSock error"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WSocketErrorDesc(row.code), row.text) << row.code;
  }
}

TEST(WSocketTest, SendWhileNotConnectedRaisesSocketErrorMessage) {
  TWSocket socket(nullptr);
  EXPECT_EQ(socket.State(), wsClosed);
  EXPECT_EQ(RaisedBy([&] { socket.Send("x", 1); }),
            "Error 10057 in function Send\r\nSocket is not connected");
  EXPECT_EQ(socket.LastError(), 10057);
}

// ---- Connect failures raised out of Connect ----------------------------------------------------

struct ConnectFailure {
  const char* name;
  std::string proto, port, addr;
  std::string message;
  int lastError;
};

class WSocketConnectFailureTest : public ::testing::TestWithParam<ConnectFailure> {};

TEST_P(WSocketConnectFailureTest, RaisesItsTextAndStaysClosed) {
  const ConnectFailure& row = GetParam();
  Client client;
  client.socket.SetProto(row.proto);
  client.socket.SetPort(row.port);
  client.socket.SetAddr(row.addr);
  EXPECT_EQ(RaisedBy([&] { client.socket.Connect(); }), row.message);
  EXPECT_EQ(client.socket.LastError(), row.lastError);
  EXPECT_EQ(client.socket.State(), wsClosed);
  ProcessEventsFor(20);
  EXPECT_EQ(client.log, Log{});
}

std::string InvalidIp(const std::string& Text) {
  return "connect: WSocketResolveHost: '" + Text + "' Invalid IP address.";
}

std::string InvalidHostname(const std::string& Text) {
  return "connect: WSocketResolveHost: '" + Text + "' Invalid Hostname.";
}

std::string CannotConvertPort(const std::string& Text) {
  return "connect: WSocketResolvePort: Cannot convert port '" + Text + "', Error #11004";
}

const std::string kLongHost(257, 'h');
const std::string kLongService(32, 's');

INSTANTIATE_TEST_SUITE_P(
    Rows, WSocketConnectFailureTest,
    ::testing::Values(
        ConnectFailure{"NoPort", "tcp", "", "127.0.0.1", "Connect: No Port Specified", 0},
        ConnectFailure{"NoPortComesFirst", "", " ", "", "Connect: No Port Specified", 0},
        ConnectFailure{"NoAddress", "tcp", "23", "  ", "Connect: No IP Address Specified", 0},
        ConnectFailure{"NoProtocol", "", "23", "127.0.0.1", "Connect: No Protocol Specified", 0},
        ConnectFailure{"UnknownHost", "tcp", "23", "no.such.host.invalid",
                       "connect: WSocketResolveHost: Cannot convert host address "
                       "'no.such.host.invalid', Error #11001",
                       11001},
        ConnectFailure{"HostTooLong", "tcp", "23", kLongHost, InvalidHostname(kLongHost), 0},
        // A control byte anywhere in the text, even where the system's parser would stop
        // before it: such a text names no host, and in a transcript it would forge an entry.
        ConnectFailure{"HostWithNewline", "tcp", "23", "127.0.0.1\n* connected",
                       InvalidHostname("127.0.0.1\n* connected"), 0},
        ConnectFailure{"HostEndingInTab", "tcp", "23", "127.0.0.1\t",
                       InvalidHostname("127.0.0.1\t"), 0},
        ConnectFailure{"HostWithZeroByte", "tcp", "23", std::string("127.0.0.1\0x", 11),
                       InvalidHostname(std::string("127.0.0.1\0x", 11)), 0},
        ConnectFailure{"UnknownService", "tcp", "nosuchservice", "127.0.0.1",
                       CannotConvertPort("nosuchservice"), 11004},
        // A number is read whole and must name a port: nothing is cut off or wrapped around.
        ConnectFailure{"PortPastTheLast", "tcp", "89226", "127.0.0.1", CannotConvertPort("89226"),
                       11004},
        ConnectFailure{"PortJustPastTheLast", "tcp", "65536", "127.0.0.1",
                       CannotConvertPort("65536"), 11004},
        ConnectFailure{"PortZero", "tcp", "0", "127.0.0.1", CannotConvertPort("0"), 11004},
        ConnectFailure{"PortWithTrailingText", "tcp", "23691junk", "127.0.0.1",
                       CannotConvertPort("23691junk"), 11004},
        ConnectFailure{"PortTooLong", "tcp", kLongService, "127.0.0.1",
                       "connect: WSocketResolvePort: Invalid Port.", 0},
        ConnectFailure{"UnknownProtocol", "nosuchproto", "23", "127.0.0.1",
                       "connect: WSocketResolveProto: Cannot convert protocol 'nosuchproto', "
                       "Error #11004",
                       11004},
        ConnectFailure{"ProtocolTooLong", kLongService, "23", "127.0.0.1",
                       "connect: WSocketResolveProto: Invalid Protocol.", 0},
        // Forms the system would read as 127.0.0.1: refused, so this test reaches no other host
        // even where the rule is missing. Rows that would reach the name service instead are
        // tried in a namespace of their own (MistypedIpv4IsNeverLookedUp).
        ConnectFailure{"ShortForm", "tcp", "23", "127.1", InvalidIp("127.1"), 0},
        ConnectFailure{"ThreePartForm", "tcp", "23", "127.0.1", InvalidIp("127.0.1"), 0},
        ConnectFailure{"HexPart", "tcp", "23", "0x7f.0.0.1", InvalidIp("0x7f.0.0.1"), 0},
        ConnectFailure{"OctalPart", "tcp", "23", "0177.1", InvalidIp("0177.1"), 0},
        ConnectFailure{"OneNumber", "tcp", "23", "2130706433", InvalidIp("2130706433"), 0}),
    [](const ::testing::TestParamInfo<ConnectFailure>& row) {
      return std::string(row.param.name);
    });

// ---- Mistyped addresses and the name service ----------------------------------------------------

// The command that runs the tests of this binary that Filter selects.
std::vector<std::string> TestsOfThisBinary(const std::string& Filter) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + Filter};
}

// Runs Command, with Role in the environment variable RoleVariable (a test meant to run only in
// such a child skips without it), its output going through the file LogPath. Returns its exit
// code; Output gets what it printed.
int RunTests(const std::vector<std::string>& Command, const std::string& LogPath,
             const std::string& RoleVariable, const std::string& Role, std::string* Output) {
  std::vector<std::string> env{RoleVariable + "=" + Role};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  TLaunch launch;
  launch.Argv = Command;
  launch.Env = env;
  launch.OutputPath = LogPath;
  const int code = RunToExit(launch);
  *Output = ReadFileText(LogPath);
  std::filesystem::remove(LogPath);
  return code;
}

// Runs the tests of this binary that Filter selects inside Space, with Role in the environment
// variable RoleVariable. Returns their exit code; Output gets what they printed.
int RunTestsInside(const NetNamespace& Space, const std::string& Filter,
                   const std::string& RoleVariable, const std::string& Role, std::string* Output) {
  return RunTests(Space.Command(TestsOfThisBinary(Filter)), "/tmp/" + Space.Name() + ".log",
                  RoleVariable, Role, Output);
}

// A network namespace whose name service never answers: its resolver configuration points at
// 127.0.0.1, where a socket of ours takes every query and answers none, and counts them. A child
// started in it would wait for its resolver's timeout on any lookup. Needs root.
class SilentNameService {
 public:
  SilentNameService()
      : space_("dns", {{"resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"}}) {
    // The name server's socket is made inside the namespace by this thread, which then goes back.
    ready_ = space_.Inside([this] { server_ = OpenServerSocket(); }) && server_ >= 0;
  }
  ~SilentNameService() {
    if (server_ >= 0) {
      ::close(server_);
    }
  }
  SilentNameService(const SilentNameService&) = delete;
  SilentNameService& operator=(const SilentNameService&) = delete;

  bool Ready() const { return ready_; }

  // Runs the test WSocketInsideSilentNameService.Run of this binary inside the namespace, with
  // Role in kRoleVariable. Returns its exit code; Output gets what it printed.
  int RunInside(const std::string& Role, std::string* Output) const {
    return RunTestsInside(space_, "WSocketInsideSilentNameService.Run", kRoleVariable, Role,
                          Output);
  }

  // Queries received since the last call.
  int TakeQueries() {
    int count = 0;
    char datagram[512];
    while (::recv(server_, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) {
      ++count;
    }
    return count;
  }

  static constexpr const char* kRoleVariable = "TTU_SILENT_NAME_SERVICE_ROLE";

 private:
  static int OpenServerSocket() {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server >= 0 &&
        ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(server);
      return -1;
    }
    return server;
  }

  NetNamespace space_;
  int server_ = -1;
  bool ready_ = false;
};

// Texts of digits, dots and blanks that are no four-number address, and forms only the system's
// own parser reads. Without the rule each would go to the name service (or connect elsewhere).
const char* const kMistypedAddresses[] = {
    "127.0.0.256", "192.168.1.300",   "1.2.3.4.5", "1..2.3",     "12 7.0.0.1",
    "...",         "127.0.0.1 modem", "127.1",     "0x7f.0.0.1", "0177.1",
};

// Runs only inside the namespace of MistypedIpv4IsNeverLookedUp, which starts it.
TEST(WSocketInsideSilentNameService, Run) {
  const char* role = std::getenv(SilentNameService::kRoleVariable);
  if (role == nullptr) {
    GTEST_SKIP() << "runs only inside the namespace of MistypedIpv4IsNeverLookedUp";
  }
  const auto connect = [](const std::string& Addr) {
    return RaisedBy([&] { Client().Connect(Addr, "23"); });
  };
  if (std::string(role) == "typos") {
    for (const char* text : kMistypedAddresses) {
      EXPECT_EQ(connect(text), InvalidIp(text));
    }
  } else {
    EXPECT_EQ(
        connect("modem.test"),
        "connect: WSocketResolveHost: Cannot convert host address 'modem.test', Error #11002");
  }
}

TEST(WSocketAddressTest, MistypedIpv4IsNeverLookedUp) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a network namespace needs root";
  }
  SilentNameService names;
  ASSERT_TRUE(names.Ready());
  std::string output;
  EXPECT_EQ(names.RunInside("typos", &output), 0) << output;
  EXPECT_EQ(names.TakeQueries(), 0);
  // A name does reach this name service: the count above would have seen any lookup.
  EXPECT_EQ(names.RunInside("name", &output), 0) << output;
  EXPECT_GT(names.TakeQueries(), 0);
}

// ---- Names with several addresses ---------------------------------------------------------------

// The names the tests inside the namespace connect to, in the namespace's own hosts file. On
// 127.0.0.2, 127.0.0.3 and ::1 nothing listens unless a test starts it.
const char kSeveralAddressesHosts[] =
    "127.0.0.2 two.ttu.test\n"
    "127.0.0.3 two.ttu.test\n"
    "127.0.0.2 three.ttu.test\n"
    "::1 three.ttu.test\n"
    "127.0.0.3 three.ttu.test\n"
    // A link-local address without its scope: no connect to it can even be started.
    "127.0.0.2 unusable.ttu.test\n"
    "fe80::1 unusable.ttu.test\n";
constexpr const char* kHostsRoleVariable = "TTU_SEVERAL_ADDRESSES_ROLE";

bool InsideTheHostsNamespace() {
  return std::getenv(kHostsRoleVariable) != nullptr;
}
constexpr const char* kOnlyInsideTheHostsNamespace =
    "runs only inside the namespace of NameWithSeveralAddressesIsTriedAddressByAddress";

// The addresses the resolver gives for Name, in its order.
std::vector<std::string> ResolverOrder(const std::string& Name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> order;
  if (::getaddrinfo(Name.c_str(), nullptr, &hints, &found) != 0) {
    return order;
  }
  for (const addrinfo* it = found; it != nullptr; it = it->ai_next) {
    char text[NI_MAXHOST] = {};
    ::getnameinfo(it->ai_addr, it->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    order.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return order;
}

TEST(WSocketInsideHostsNamespace, RefusedAddressHandsOverToTheNext) {
  if (!InsideTheHostsNamespace()) {
    GTEST_SKIP() << kOnlyInsideTheHostsNamespace;
  }
  ScriptedHost host("127.0.0.3");
  ASSERT_TRUE(host.Listening()) << host.Error();
  Client client;
  client.Connect("two.ttu.test", std::to_string(host.Port()));
  EXPECT_EQ(client.socket.ResolvedAddress(), "127.0.0.2");
  ASSERT_TRUE(client.WaitConnected());
  EXPECT_EQ(client.log, (Log{"trying(10061) 127.0.0.3", "connected(0) wsConnected"}));
  EXPECT_EQ(client.socket.ResolvedAddress(), "127.0.0.3");
  EXPECT_TRUE(WaitUntil([&] { return host.Connected(); }));
}

// IPv6 and IPv4 alike, as the resolver orders them; the session reports once, with the last
// attempt's error.
TEST(WSocketInsideHostsNamespace, EveryAddressIsTriedInTheResolversOrder) {
  if (!InsideTheHostsNamespace()) {
    GTEST_SKIP() << kOnlyInsideTheHostsNamespace;
  }
  const std::vector<std::string> order = ResolverOrder("three.ttu.test");
  ASSERT_EQ(order.size(), 3u);
  Client client;
  client.Connect("three.ttu.test", "23");
  EXPECT_EQ(client.socket.ResolvedAddress(), order[0]);
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  EXPECT_EQ(client.log, (Log{"trying(10061) " + order[1], "trying(10061) " + order[2],
                             "connected(10061) wsConnected", "closed(0) wsClosed"}));
}

// The last address cannot even be set up, after the socket of the one before has gone: its error
// is the outcome, reported and closed as any failed attempt's.
TEST(WSocketInsideHostsNamespace, LastAddressThatCannotBeSetUpEndsWithItsError) {
  if (!InsideTheHostsNamespace()) {
    GTEST_SKIP() << kOnlyInsideTheHostsNamespace;
  }
  ASSERT_EQ(ResolverOrder("unusable.ttu.test"), (std::vector<std::string>{"127.0.0.2", "fe80::1"}));
  Client client;
  client.Connect("unusable.ttu.test", "23");
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  EXPECT_EQ(client.log, (Log{"connected(10022) wsConnected", "closed(0) wsClosed"}));
  EXPECT_EQ(client.socket.Addr(), "");
  // Nothing of the failed attempts stays behind: the socket connects again.
  ScriptedHost host("127.0.0.3");
  client.log.clear();
  client.Connect("127.0.0.3", std::to_string(host.Port()));
  EXPECT_TRUE(client.WaitConnected());
}

TEST(WSocketAddressTest, NameWithSeveralAddressesIsTriedAddressByAddress) {
  NetNamespace space("hosts", {{"hosts", kSeveralAddressesHosts}});
  if (!space.Ready()) {
    GTEST_SKIP() << space.Reason();
  }
  std::string output;
  EXPECT_EQ(
      RunTestsInside(space, "WSocketInsideHostsNamespace.*", kHostsRoleVariable, "1", &output), 0)
      << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests."), std::string::npos) << output;
}

// ---- Connecting --------------------------------------------------------------------------------

TEST(WSocketTest, RefusedConnectReportsThenClosesItself) {
  Client client;
  const RefusingPort refusing;
  client.Connect("127.0.0.1", refusing.PortText());
  EXPECT_EQ(client.socket.State(), wsConnecting);
  EXPECT_EQ(client.log, Log{});  // nothing fires from inside Connect
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  EXPECT_EQ(client.log, (Log{"connected(10061) wsConnected", "closed(0) wsClosed"}));
  EXPECT_EQ(client.socket.State(), wsClosed);
  EXPECT_EQ(client.socket.Proto(), "tcp");
  EXPECT_EQ(client.socket.Port(), "");
  EXPECT_EQ(client.socket.Addr(), "");
}

// ---- A descriptor the system will not watch -----------------------------------------------------

// A port on 127.0.0.1 that listens and never accepts: the system completes a connect to it all
// the same, and no thread of the test needs a descriptor while the limit below is low.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // "0" when nothing could listen.
  std::string PortText() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

constexpr const char* kFreshProcessVariable = "TTU_FRESH_PROCESS";

// Runs only in the process that ConnectThatCannotBeWatchedFailsLikeARefusedOne starts: the set
// that every watch shares is made at the first watch of a process, so only a process that has
// watched nothing yet can be refused it.
TEST(WSocketInsideFreshProcess, ConnectThatCannotBeWatched) {
  if (std::getenv(kFreshProcessVariable) == nullptr) {
    GTEST_SKIP() << "runs only in the process of ConnectThatCannotBeWatchedFailsLikeARefusedOne";
  }
  const SilentListener listener;
  ASSERT_NE(listener.PortText(), "0");
  Client client;
  // The lowest free descriptor is made the last one allowed: the socket takes it, and the set
  // finds none left.
  const int lowest = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  rlimit few = files;
  few.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const std::string raised = RaisedBy([&] { client.Connect("127.0.0.1", listener.PortText()); });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_EQ(raised, "(nothing raised)");
  EXPECT_EQ(client.socket.State(), wsConnecting);
  EXPECT_EQ(client.log, Log{});  // nothing fires from inside Connect
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  EXPECT_EQ(client.log, (Log{"connected(10024) wsConnected", "closed(0) wsClosed"}));
  // Once descriptors are free again the set is made after all, and the next connect goes through.
  client.log.clear();
  client.Connect("127.0.0.1", listener.PortText());
  EXPECT_TRUE(client.WaitConnected()) << ::testing::PrintToString(client.log);
}

// Without the report the session would wait for an outcome forever: the failure comes as a
// refused connect's does, from the event loop.
TEST(WSocketTest, ConnectThatCannotBeWatchedFailsLikeARefusedOne) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime opens files of its own while it checks the set's first use (its
  // type): with no descriptor left, it reports a fault that is not there.
  GTEST_SKIP() << "the sanitizers need descriptors of their own once none are left";
#endif
  std::string output;
  EXPECT_EQ(RunTests(TestsOfThisBinary("WSocketInsideFreshProcess.*"),
                     "/tmp/ttu-fresh-process-" + std::to_string(::getpid()) + ".log",
                     kFreshProcessVariable, "1", &output),
            0)
      << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// A connect whose set-up fails (a link-local address without its scope) leaves nothing open: the
// owner's close before its next connect finds no session to report closed.
TEST(WSocketTest, FailedSetUpLeavesNoSessionBehind) {
  ScriptedHost host;
  if (!ScriptedHost("::1").Listening()) {
    GTEST_SKIP() << "this machine has no IPv6";
  }
  Client client;
  EXPECT_EQ(RaisedBy([&] { client.Connect("fe80::1", std::to_string(host.Port())); }),
            "Error 10022 in function Connect\r\nInvalid argument");
  EXPECT_EQ(client.socket.State(), wsClosed);
  client.socket.Close();
  client.Connect(host);
  ASSERT_TRUE(client.WaitConnected());
  EXPECT_EQ(client.log, Log{"connected(0) wsConnected"});
}

// Spellings of protocol, port and address that all resolve to the scripted host. "{port}" stands
// for its port.
TEST(WSocketTest, ResolvedSpellingsReachTheHost) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  const std::string port = std::to_string(host.Port());
  const struct {
    std::string proto, port, addr;
  } rows[] = {
      {"tcp", port, "127.0.0.1"},
      {"6", "0" + port, "localhost"},  // protocol number, leading zero, host name
      {" tcp ", " " + port + " ", "  127.0.0.1  "},
      {"tcp", port, "127.000.000.001"},  // leading zeros are decimal, never octal
  };
  int connections = 0;
  for (const auto& row : rows) {
    Client client;
    client.Connect(row.addr, row.port, row.proto);
    ASSERT_TRUE(client.WaitConnected()) << row.proto << "|" << row.port << "|" << row.addr;
    ++connections;
    EXPECT_TRUE(WaitUntil([&] { return host.ConnectionCount() == connections; }));
  }
}

// Spaces only: a control byte stays, for Connect to refuse.
TEST(WSocketTest, SettersTrimAndEmptyUnsets) {
  TWSocket socket(nullptr);
  EXPECT_EQ(socket.Proto(), "tcp");
  socket.SetAddr("  127.0.0.1 ");
  EXPECT_EQ(socket.Addr(), "127.0.0.1");
  socket.SetAddr(" 127.0.0.1\t ");
  EXPECT_EQ(socket.Addr(), "127.0.0.1\t");
  socket.SetPort("   ");
  EXPECT_EQ(socket.Port(), "");
}

TEST(WSocketTest, ServiceNameTelnetIsPort23) {
  ScriptedHost host("127.0.0.1", 23);
  if (!host.Listening()) {
    GTEST_SKIP() << "port 23 on 127.0.0.1 is not free here: " << host.Error();
  }
  Client client;
  client.Connect("127.0.0.1", "telnet");
  EXPECT_TRUE(client.WaitConnected());
}

TEST(WSocketTest, Ipv6LoopbackLiteral) {
  ScriptedHost host("::1");
  if (!host.Listening()) {
    GTEST_SKIP() << "this machine has no IPv6 loopback: " << host.Error();
  }
  host.SetOnConnect("over v6");
  Client client;
  client.Connect(host, "::1");
  ASSERT_TRUE(client.WaitConnected());
  EXPECT_TRUE(client.WaitReceived("over v6"));
}

// ---- An open connection ------------------------------------------------------------------------

class WSocketConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Listening()) << host.Error();
    client.Connect(host);
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_TRUE(WaitUntil([&] { return host.Connected(); }));
  }

  ScriptedHost host;
  Client client;
};

TEST_F(WSocketConnectedTest, PropertiesCannotChangeWhileOpen) {
  const std::string port = client.socket.Port();
  EXPECT_EQ(RaisedBy([&] { client.socket.SetProto("tcp"); }), "(nothing raised)");
  EXPECT_EQ(RaisedBy([&] { client.socket.SetPort(port); }), "(nothing raised)");
  EXPECT_EQ(RaisedBy([&] { client.socket.SetAddr("127.0.0.1"); }), "(nothing raised)");
  EXPECT_EQ(RaisedBy([&] { client.socket.SetProto("udp"); }), "Cannot change Proto if not closed");
  EXPECT_EQ(RaisedBy([&] { client.socket.SetPort("23"); }), "Cannot change Port if not closed");
  EXPECT_EQ(RaisedBy([&] { client.socket.SetAddr("::1"); }), "Cannot change Addr if not closed");
  EXPECT_EQ(RaisedBy([&] { client.socket.Connect(); }), "Connect: Socket already in use");
}

TEST_F(WSocketConnectedTest, CloseFiresOnceAtOnceThenConnectWorksAgain) {
  client.socket.Close();
  EXPECT_EQ(client.log, (Log{"connected(0) wsConnected", "closed(0) wsClosed"}));
  EXPECT_EQ(client.socket.State(), wsClosed);
  EXPECT_EQ(client.socket.Proto(), "tcp");
  EXPECT_EQ(client.socket.Port(), "");
  EXPECT_EQ(client.socket.Addr(), "");
  client.socket.Close();  // nothing open: fires nothing
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
  ProcessEventsFor(20);
  EXPECT_EQ(client.log.size(), 2u);

  host.SetOnConnect("again");
  client.Connect(host);
  EXPECT_TRUE(client.WaitReceived("again"));
  EXPECT_EQ(host.ConnectionCount(), 2);
}

// The end of the stream is found whether the last bytes leave the read buffer part-filled or
// fill it exactly (then the next read itself meets the end).
TEST(WSocketHostClose, GivesReceiveZeroThenClosed) {
  for (const std::size_t size : {std::size_t{5}, std::size_t{2 * 2048}}) {
    SCOPED_TRACE(size);
    ScriptedHost host;
    Client client;
    client.Connect(host);
    ASSERT_TRUE(client.WaitConnected());
    const std::string payload(size, 'h');
    host.Send(payload);
    host.CloseGracefully();
    ASSERT_TRUE(client.WaitForEvent("closed(0) wsConnected"));
    EXPECT_EQ(client.received, payload);
    EXPECT_EQ(client.log, (Log{"connected(0) wsConnected", "receive 0", "closed(0) wsConnected"}));
    EXPECT_EQ(client.socket.State(), wsClosed);
  }
}

TEST_F(WSocketConnectedTest, HostResetGivesReceiveErrorThenClosedWithIt) {
  host.Send("hello");
  ASSERT_TRUE(client.WaitReceived("hello"));
  host.Reset();
  ASSERT_TRUE(client.WaitForEvent("closed(10054) wsConnected"));
  EXPECT_EQ(client.log,
            (Log{"connected(0) wsConnected", "receive -1 10054", "closed(10054) wsConnected"}));
  EXPECT_EQ(client.socket.State(), wsClosed);
}

// As much as the socket keeps unsent (1 MiB), so that the cap is never reached whatever the
// system takes at once.
TEST_F(WSocketConnectedTest, LargeSendArrivesCompleteAndInOrder) {
  std::string payload(1024 * 1024, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>((i * 7) ^ (i >> 11));
  }
  // Pieces of uneven sizes, all queued long before the host has read them.
  std::size_t offset = 0;
  for (std::size_t piece : {1u, 1513u, 512u * 1024, 1514u, 65537u}) {
    EXPECT_EQ(client.socket.Send(payload.data() + offset, static_cast<std::int32_t>(piece)),
              static_cast<std::int32_t>(piece));
    offset += piece;
  }
  const auto rest = static_cast<std::int32_t>(payload.size() - offset);
  EXPECT_EQ(client.socket.Send(payload.data() + offset, rest), rest);
  EXPECT_EQ(client.socket.Send(payload.data(), 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return host.ReceivedBytes() >= payload.size(); }, 30000));
  EXPECT_TRUE(host.Received() == payload) << "received " << host.ReceivedBytes() << " bytes";
}

TEST_F(WSocketConnectedTest, SendAfterResetClosesAndFiresInsideSend) {
  client.socket.Pause();  // the reset must be met by Send, not by a read report
  host.Reset();
  ASSERT_TRUE(WaitUntil([&] { return !host.Connected(); }));
  EXPECT_EQ(client.socket.Send("late", 4), 4);
  EXPECT_EQ(client.log, (Log{"connected(0) wsConnected", "closed(10054) wsClosed"}));
  EXPECT_EQ(client.socket.State(), wsClosed);
  client.socket.Resume();
  ProcessEventsFor(20);
  EXPECT_EQ(client.log.size(), 2u);
}

// What the system does not take stays queued up to 1 MiB; past that the session ends inside Send
// as when a send meets a reset.
TEST(WSocketTest, HostThatNeverReadsEndsTheSessionPastTheCap) {
  // A host whose connection waits in the listen queue and is never accepted: it never reads a
  // byte. A small receive buffer, passed on to the connection, keeps what the system takes small.
  const TListenSocket host({.ReceiveBuffer = 4096});
  ASSERT_NE(host.Port(), 0) << host.Error();
  Client client;
  client.Connect("127.0.0.1", std::to_string(host.Port()));
  ASSERT_TRUE(client.WaitConnected());
  const std::string piece(64 * 1024, 'q');
  std::size_t sent = 0;
  while (client.socket.State() == wsConnected && sent < 256 * piece.size()) {
    EXPECT_EQ(client.socket.Send(piece.data(), static_cast<std::int32_t>(piece.size())),
              static_cast<std::int32_t>(piece.size()));
    sent += piece.size();
  }
  EXPECT_EQ(client.log, (Log{"connected(0) wsConnected", "closed(10054) wsClosed"}));
  // The system's own buffers hold a few MiB at most.
  EXPECT_LT(sent, 128 * piece.size()) << sent;
}

// A handler that answers while the peer is gone must not bring SIGPIPE on the process.
TEST_F(WSocketConnectedTest, SendingToAGonePeerIsNoSignal) {
  client.socket.OnDataAvailable = [this](TWSocket* Sender, std::uint16_t) {
    client.ReadOnce(Sender);
    Sender->Send("answer", 6);
  };
  host.Reset();
  ASSERT_TRUE(client.WaitForEvent("closed(10054) wsClosed"));
  ProcessEventsFor(20);
  EXPECT_EQ(client.log,
            (Log{"connected(0) wsConnected", "receive -1 10054", "closed(10054) wsClosed"}));
}

TEST_F(WSocketConnectedTest, PauseHoldsDataUntilResume) {
  client.socket.Pause();
  host.Send("held");
  ProcessEventsFor(50);
  EXPECT_EQ(client.received, "");
  client.socket.Resume();
  EXPECT_TRUE(client.WaitReceived("held"));
}

TEST_F(WSocketConnectedTest, FailureInOnDataAvailableIsDiscarded) {
  client.socket.OnDataAvailable = [this](TWSocket* Sender, std::uint16_t) {
    client.ReadOnce(Sender);
    throw 42;  // not even a std::exception
  };
  host.Send("one");
  ASSERT_TRUE(client.WaitReceived("one"));
  host.Send("two");
  EXPECT_TRUE(client.WaitReceived("onetwo"));
  EXPECT_EQ(client.socket.State(), wsConnected);
  EXPECT_EQ(client.log, Log{"connected(0) wsConnected"});
}

TEST_F(WSocketConnectedTest, HandlerThatDoesNotReadIsNotCalledAgainUntilItReads) {
  int calls = 0;
  client.socket.OnDataAvailable = [&](TWSocket*, std::uint16_t) { ++calls; };
  host.Send("x");
  ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
  ProcessEventsFor(50);
  EXPECT_EQ(calls, 1);
  char byte = 0;
  EXPECT_EQ(client.socket.Receive(&byte, 1), 1);
  host.Send("y");
  EXPECT_TRUE(WaitUntil([&] { return calls == 2; }));
}

TEST_F(WSocketConnectedTest, HandlerThatClosesEndsTheReadLoop) {
  int calls = 0;
  client.socket.OnDataAvailable = [&](TWSocket* Sender, std::uint16_t) {
    ++calls;
    client.ReadOnce(Sender);
    Sender->Close();
  };
  host.Send(std::string(256 * 1024, 'f'));
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  ProcessEventsFor(50);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(client.log, (Log{"connected(0) wsConnected", "closed(0) wsClosed"}));
}

TEST(WSocketTest, DestructionClosesWithoutEvent) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  auto client = std::make_unique<Client>();
  client->Connect(host);
  ASSERT_TRUE(client->WaitConnected());
  int closedEvents = 0;
  client->socket.OnSessionClosed = [&](TWSocket*, std::uint16_t) { ++closedEvents; };
  client.reset();
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
  EXPECT_EQ(closedEvents, 0);
}

TEST(WSocketTest, FailureInOnSessionConnectedAbortsSilently) {
  ScriptedHost host;
  ASSERT_TRUE(host.Listening()) << host.Error();
  Client client;
  client.socket.OnSessionConnected = [&](TWSocket*, std::uint16_t) {
    client.log.push_back("connected");
    throw ESocketException("handler failed");
  };
  client.Connect(host);
  ASSERT_TRUE(client.WaitForEvent("closed(0) wsClosed"));
  EXPECT_EQ(client.log, (Log{"connected", "closed(0) wsClosed"}));
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
}

}  // namespace
