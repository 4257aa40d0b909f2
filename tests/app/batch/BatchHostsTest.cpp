// Batch runs to many hosts in one process: scripted hosts on several loopback addresses and ports,
// each playing a part (a modem, one that fails a check, closes, refuses, floods or stops
// reading), and busybox telnetd on several addresses of a network namespace. What each host
// receives and when, the interleaved output, the table and the exit code, signals, shards,
// --jobs, --output-dir and the shared transcript, and the hosts file's errors.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReportReaders.h"
#include "TableText.h"
#include "UtilityRun.h"
#include "support/BusyboxPeerTest.h"
#include "support/Process.h"
#include "support/RefusingPort.h"
#include "support/RunPace.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kProgram = "telnet-test-utility: ";
const std::string kCommands = "ATZ\nATI\nAT&V\n";

// ---- Hosts and what the run shows of them ----

enum class TPart {
  kModem,       // answers each line with its echo and OK
  kFailsCheck,  // a modem that answers ATI with ERROR
  kCloses,      // a modem that hangs up after its first answer
  kRefuses,     // nothing listens: the connect is refused
  kFloods,      // sends reply lines all through the run, until the whole file has come
  kSilent,      // reads and says nothing
};

// One host of a run, playing its part on an address of the loopback range and a port of its own.
class TBenchHost {
 public:
  TBenchHost(TPart Part, const std::string& Address) : part_(Part) {
    if (Part == TPart::kRefuses) {
      refusing_ = std::make_unique<RefusingPort>();
      text_ = "127.0.0.1:" + refusing_->PortText();
      return;
    }
    host_ = std::make_unique<ScriptedHost>(Address);
    EXPECT_TRUE(host_->Listening()) << host_->Error();
    text_ = Address + ":" + std::to_string(host_->Port());
    if (Part == TPart::kModem || Part == TPart::kFailsCheck || Part == TPart::kCloses) {
      modem_ = std::make_unique<TModem>(*host_);
    }
    if (Part == TPart::kFailsCheck) {
      modem_->Answer("ATI", "ERROR");
    }
    if (Part == TPart::kCloses) {
      modem_->HangUpAfterFirst();
    }
  }

  const std::string& Text() const { return text_; }
  // The scripted host (of every part but kRefuses).
  ScriptedHost& Host() { return *host_; }
  // The lines a flooding host has sent.
  const std::vector<std::string>& Flood() const { return flood_; }

  // Plays the host's part; call it often.
  void Step() {
    if (modem_) {
      modem_->Step();
    }
    if (part_ == TPart::kFloods && host_->Connected() && !flooded_) {
      if (host_->Received() == kCommands) {
        flooded_ = true;  // the rest reaches the utility while it settles
      } else if (host_->UnsentBytes() == 0) {
        // Lines every millisecond of the run, some ten thousand a second: a flood all through
        // the other hosts' lines, short of the megabytes the system's buffers would take in and
        // the run would then have to work through.
        std::string block;
        for (int i = 0; i < 10; ++i) {
          flood_.push_back("flood " + std::to_string(flood_.size() + 1));
          block += flood_.back() + "\r\n";
        }
        host_->Send(block);
      }
    }
  }

 private:
  TPart part_;
  std::unique_ptr<ScriptedHost> host_;
  std::unique_ptr<RefusingPort> refusing_;
  std::unique_ptr<TModem> modem_;
  std::string text_;
  std::vector<std::string> flood_;
  bool flooded_ = false;
};

// The hosts of one run, in the order they are given to it.
class TBench {
 public:
  void Add(TPart Part, const std::string& Address = "127.0.0.1") {
    hosts_.push_back(std::make_unique<TBenchHost>(Part, Address));
  }
  TBenchHost& operator[](std::size_t Index) { return *hosts_[Index]; }
  std::size_t Size() const { return hosts_.size(); }
  void Step() {
    for (auto& host : hosts_) {
      host->Step();
    }
  }
  // --host for each.
  std::vector<std::string> HostArgs() const {
    std::vector<std::string> args;
    for (const auto& host : hosts_) {
      args.insert(args.end(), {"--host", host->Text()});
    }
    return args;
  }

 private:
  std::vector<std::unique_ptr<TBenchHost>> hosts_;
};

// Standard output's lines, each host's in the order they came, without the "HOST: " before them.
// A line that names none of Hosts is kept under "".
std::map<std::string, std::vector<std::string>> LinesByHost(const std::string& Out,
                                                            const std::vector<std::string>& Hosts) {
  std::map<std::string, std::vector<std::string>> byHost;
  for (const std::string& line : TextLines(Out)) {
    std::string owner;
    for (const std::string& host : Hosts) {
      const std::string prefix = host + ": ";
      if (line.compare(0, prefix.size(), prefix) == 0 && prefix.size() > owner.size() + 2) {
        owner = host;
      }
    }
    byHost[owner].push_back(owner.empty() ? line : line.substr(owner.size() + 2));
  }
  return byHost;
}

// The table that ends a run of many hosts on standard error: each row as "HOST|SENT|REPLIES|
// RESULT", and the totals line.
struct TTable {
  std::vector<std::string> rows;
  std::string totals;
};

TTable TableOf(const std::string& Err) {
  static const QRegularExpression header(QStringLiteral("^HOST +SENT +REPLIES +RESULT$"));
  static const QRegularExpression row(QStringLiteral("^(.+?) +(\\d+) +(\\d+)  (.+)$"));
  static const QRegularExpression totals(QStringLiteral("^\\d+ hosts: "));
  TTable table;
  bool inTable = false;
  for (const std::string& line : TextLines(Err)) {
    const QString text = QString::fromStdString(line);
    if (!inTable) {
      inTable = header.match(text).hasMatch();
      continue;
    }
    if (totals.match(text).hasMatch()) {
      table.totals = line;
      break;
    }
    const auto match = row.match(text);
    EXPECT_TRUE(match.hasMatch()) << "not a row: " << line;
    table.rows.push_back((match.captured(1) + "|" + match.captured(2) + "|" + match.captured(3) +
                          "|" + match.captured(4))
                             .toStdString());
  }
  EXPECT_TRUE(inTable) << "no table in:\n" << Err;
  return table;
}

// One entry of a transcript that many hosts share: its host, what follows the host (the marker
// and the text, without a response time), and its time stamp on the test's steady clock.
struct TSharedEntry {
  std::string host;
  std::string text;
  Clock::time_point time;
};

// A stamp of the utility's local time, which counts whole milliseconds, as the steady clock's
// time: never later than the moment it stamps.
Clock::time_point OnSteadyClock(const QString& Stamp) {
  const auto wall = std::chrono::system_clock::time_point(
      milliseconds(QDateTime::fromString(Stamp, Qt::ISODateWithMs).toMSecsSinceEpoch()));
  return Clock::now() - (std::chrono::system_clock::now() - wall);
}

std::vector<TSharedEntry> SharedEntries(const std::string& Text,
                                        const std::vector<std::string>& Hosts) {
  static const QRegularExpression stamped(QStringLiteral(
      "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*?)(?: \\(\\d+ ms\\))?$"));
  std::vector<TSharedEntry> entries;
  for (const std::string& line : TextLines(Text)) {
    const auto match = stamped.match(QString::fromStdString(line));
    EXPECT_TRUE(match.hasMatch()) << "not a whole entry: " << line;
    const std::string rest = match.captured(2).toStdString();
    const auto host = std::find_if(Hosts.begin(), Hosts.end(), [&](const std::string& Host) {
      return rest.compare(0, Host.size() + 1, Host + " ") == 0;
    });
    EXPECT_NE(host, Hosts.end()) << "names no host: " << line;
    if (host != Hosts.end()) {
      entries.push_back({*host, rest.substr(host->size() + 1), OnSteadyClock(match.captured(1))});
    }
  }
  return entries;
}

// Each entry as "HOST MARKER TEXT".
std::vector<std::string> Named(const std::vector<TSharedEntry>& Entries) {
  std::vector<std::string> named;
  for (const TSharedEntry& entry : Entries) {
    named.push_back(entry.host + " " + entry.text);
  }
  return named;
}

// The host received the file's lines one send each, the first at least the connect wait after
// the utility started its connect (Connecting) and each next at least a line pause after the one
// before.
void ExpectPaced(const ScriptedHost& Host, const std::vector<std::string>& Sends,
                 Clock::time_point Connecting, const std::string& Name) {
  const std::vector<TPiece> pieces = Pieces(Host);
  ASSERT_EQ(PieceTexts(pieces), Sends) << Name;
  EXPECT_GE(pieces[0].time - Connecting, kConnectWait - kTick) << Name;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].time - pieces[i - 1].time, kLinePause - kTick) << Name << " line " << i;
  }
}

class BatchHostsTest : public BatchFixture {
 protected:
  std::vector<std::string> Args(const TBench& Bench, const std::vector<std::string>& More) {
    std::vector<std::string> args = {"--batch", "--file", WriteFile("commands.txt", kCommands)};
    const std::vector<std::string> hosts = Bench.HostArgs();
    args.insert(args.end(), hosts.begin(), hosts.end());
    args.insert(args.end(), More.begin(), More.end());
    return args;
  }
};

// ---- Many hosts at once ----

// Three modems on three addresses, a flood, a host that hangs up and one that refuses: each host
// that reads gets exactly the file, at the run's pace, however the others behave; the output
// keeps each host's lines whole and in order; the table and the exit code tell each host's end.
TEST_F(BatchHostsTest, EachHostGetsTheFileAtItsPaceWhateverTheOthersDo) {
  TBench bench;
  bench.Add(TPart::kModem, "127.0.0.1");
  bench.Add(TPart::kModem, "127.0.0.2");
  bench.Add(TPart::kModem, "127.0.0.3");
  bench.Add(TPart::kFloods);
  bench.Add(TPart::kCloses);
  bench.Add(TPart::kRefuses);
  const std::string transcript = PathOf("run.log");
  const TOutcome outcome = RunUtility(Args(bench, {"--settle", "200", "--transcript", transcript}),
                                      [&] { bench.Step(); });
  EXPECT_EQ(outcome.exitCode, 2) << outcome.err;

  std::vector<std::string> hosts;
  for (std::size_t i = 0; i < bench.Size(); ++i) {
    hosts.push_back(bench[i].Text());
  }
  std::map<std::string, Clock::time_point> connecting;
  for (const TSharedEntry& entry : SharedEntries(ReadFile(transcript), hosts)) {
    if (entry.text.rfind("* connecting to ", 0) == 0) {
      connecting.emplace(entry.host, entry.time);
    }
  }
  const std::vector<std::string> lines = {"ATZ\n", "ATI\n", "AT&V\n"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bench[i].Host().Received(), kCommands) << hosts[i];
    ASSERT_EQ(connecting.count(hosts[i]), 1u) << hosts[i];
    ExpectPaced(bench[i].Host(), lines, connecting[hosts[i]], hosts[i]);
  }
  EXPECT_EQ(bench[4].Host().Received(), "ATZ\n");

  auto byHost = LinesByHost(outcome.out, hosts);
  EXPECT_EQ(byHost.count(""), 0u) << "lines that name no host: " << byHost[""].size();
  const std::vector<std::string> modemLines = {"ATZ", "OK", "ATI", "OK", "AT&V", "OK"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(byHost[hosts[i]], modemLines) << hosts[i];
  }
  ASSERT_GT(bench[3].Flood().size(), 1000u);
  EXPECT_TRUE(byHost[hosts[3]] == bench[3].Flood())
      << "the flood's lines, whole and in order: " << byHost[hosts[3]].size() << " of "
      << bench[3].Flood().size();
  EXPECT_EQ(byHost[hosts[4]], (std::vector<std::string>{"ATZ", "OK"}));
  EXPECT_EQ(byHost.count(hosts[5]), 0u);

  const TTable table = TableOf(outcome.err);
  EXPECT_EQ(table.rows, (std::vector<std::string>{
                            hosts[0] + "|3|6|PASS", hosts[1] + "|3|6|PASS", hosts[2] + "|3|6|PASS",
                            hosts[3] + "|3|" + std::to_string(bench[3].Flood().size()) + "|PASS",
                            hosts[4] + "|1|2|CLOSED", hosts[5] + "|0|0|NO SESSION"}));
  EXPECT_EQ(table.totals, "6 hosts: 4 passed, 0 failed, 1 no session, 1 closed");
  EXPECT_NE(outcome.err.find(kProgram + hosts[4] +
                             ": the host closed the session before the file was played\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(kProgram + hosts[5] + ": Connection failed: "), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << "a progress line, though not a terminal";
}

// ---- The exit code: the most serious of the hosts' ends ----

struct TVerdictCase {
  const char* name;
  std::vector<TPart> parts;
  std::vector<std::string> args;  // besides --batch, the hosts, --file and --settle
  bool outputLost;                // standard output is a full disk
  bool fileGoneAfterFirst;        // the command file is deleted once the first host has a line
  int exitCode;
  std::vector<std::string> results;  // each host's RESULT
  std::string totals;
};

class VerdictTest : public BatchHostsTest, public ::testing::WithParamInterface<TVerdictCase> {};

TEST_P(VerdictTest, IsTheMostSeriousHostsEnd) {
  const TVerdictCase& row = GetParam();
  TBench bench;
  for (const TPart part : row.parts) {
    bench.Add(part);
  }
  std::vector<std::string> args = Args(bench, {"--settle", "200", "--fail-on", "ERROR"});
  args.insert(args.end(), row.args.begin(), row.args.end());
  const std::string file = PathOf("commands.txt");
  const TOutcome outcome = RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), args,
      [&](QProcess& Process) {
        if (row.outputLost) {
          Process.setStandardOutputFile(QStringLiteral("/dev/full"));
        }
      },
      [&](QProcess&) {
        bench.Step();
        if (row.fileGoneAfterFirst && !bench[0].Host().Received().empty()) {
          QFile::remove(QString::fromStdString(file));
        }
      });
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  const TTable table = TableOf(outcome.err);
  ASSERT_EQ(table.rows.size(), row.results.size()) << outcome.err;
  for (std::size_t i = 0; i < row.results.size(); ++i) {
    const std::string& shown = table.rows[i];
    EXPECT_EQ(shown.substr(0, shown.find('|')), bench[i].Text());
    EXPECT_EQ(shown.substr(shown.rfind('|') + 1), row.results[i]) << bench[i].Text();
  }
  EXPECT_EQ(table.totals, row.totals);
}

const std::string kFailed = "FAIL: 'ERROR' matched 'ERROR'";

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictTest,
    ::testing::Values(TVerdictCase{"AllPass",
                                   {TPart::kModem, TPart::kModem},
                                   {},
                                   false,
                                   false,
                                   0,
                                   {"PASS", "PASS"},
                                   "2 hosts: 2 passed, 0 failed, 0 no session, 0 closed"},
                      TVerdictCase{"CheckFailed",
                                   {TPart::kModem, TPart::kFailsCheck},
                                   {},
                                   false,
                                   false,
                                   4,
                                   {"PASS", kFailed},
                                   "2 hosts: 1 passed, 1 failed, 0 no session, 0 closed"},
                      TVerdictCase{"ClosedOutranksACheck",
                                   {TPart::kFailsCheck, TPart::kCloses},
                                   {},
                                   false,
                                   false,
                                   3,
                                   {kFailed, "CLOSED"},
                                   "2 hosts: 0 passed, 1 failed, 0 no session, 1 closed"},
                      TVerdictCase{
                          "NoSessionOutranksEverything",
                          {TPart::kCloses, TPart::kRefuses, TPart::kFailsCheck, TPart::kModem},
                          {},
                          false,
                          false,
                          2,
                          {"CLOSED", "NO SESSION", kFailed, "PASS"},
                          "4 hosts: 1 passed, 1 failed, 1 no session, 1 closed"},
                      TVerdictCase{"OutputLost",
                                   {TPart::kModem, TPart::kModem},
                                   {},
                                   true,
                                   false,
                                   74,
                                   {"PASS", "PASS"},
                                   "2 hosts: 2 passed, 0 failed, 0 no session, 0 closed"},
                      TVerdictCase{"CheckOutranksOutputLost",
                                   {TPart::kModem, TPart::kFailsCheck},
                                   {},
                                   true,
                                   false,
                                   4,
                                   {"PASS", kFailed},
                                   "2 hosts: 1 passed, 1 failed, 0 no session, 0 closed"},
                      // One host after the other, so the second starts only after the file is gone:
                      // it is played all the same, as it was read at the start.
                      TVerdictCase{"FileGoneIsPlayedAllTheSame",
                                   {TPart::kFailsCheck, TPart::kModem},
                                   {"--jobs", "1"},
                                   false,
                                   true,
                                   4,
                                   {kFailed, "PASS"},
                                   "2 hosts: 1 passed, 1 failed, 0 no session, 0 closed"},
                      TVerdictCase{"FileGoneAfterAHostClosedIsPlayedAllTheSame",
                                   {TPart::kCloses, TPart::kModem},
                                   {"--jobs", "1"},
                                   false,
                                   true,
                                   3,
                                   {"CLOSED", "PASS"},
                                   "2 hosts: 1 passed, 0 failed, 0 no session, 1 closed"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// ---- Signals ----

class HostsSignalTest : public BatchHostsTest, public ::testing::WithParamInterface<TSignalCase> {};

// Two hosts at a time of three: the signal ends both sessions as a client leaves (the end of the
// stream, no reset), the third is never contacted, and the table still ends the run.
TEST_P(HostsSignalTest, EndsEverySessionAndPrintsTheTable) {
  TBench bench;
  for (int i = 0; i < 3; ++i) {
    bench.Add(TPart::kModem);
  }
  const auto answered = [&](std::size_t Index) {
    return bench[Index].Host().ConnectionCount() > 0 && bench[Index].Host().Received() == "ATZ\n" &&
           Clock::now() - bench[Index].Host().Chunks().back().time > milliseconds(100);
  };
  bool signalled = false;
  const TOutcome outcome = RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), Args(bench, {"--jobs", "2"}), {}, [&](QProcess& Process) {
        bench.Step();
        if (!signalled && answered(0) && answered(1)) {
          signalled = true;
          ::kill(static_cast<pid_t>(Process.processId()), GetParam().signal);
        }
      });
  ASSERT_TRUE(signalled);
  EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << outcome.err;
  const std::vector<std::string> hosts = {bench[0].Text(), bench[1].Text(), bench[2].Text()};
  const TTable table = TableOf(outcome.err);
  EXPECT_EQ(table.rows,
            (std::vector<std::string>{hosts[0] + "|1|2|INTERRUPTED", hosts[1] + "|1|2|INTERRUPTED",
                                      hosts[2] + "|0|0|INTERRUPTED"}));
  EXPECT_EQ(table.totals, "3 hosts: 0 passed, 0 failed, 0 no session, 0 closed, 3 interrupted");
  for (std::size_t i = 0; i < 2; ++i) {
    ScriptedHost& host = bench[i].Host();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!host.PeerClosed() && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(host.PeerClosed()) << hosts[i];
    EXPECT_FALSE(host.PeerReset()) << hosts[i];
    EXPECT_EQ(host.Received(), "ATZ\n") << hosts[i];
  }
  EXPECT_EQ(bench[2].Host().ConnectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostsSignalTest,
                         ::testing::Values(TSignalCase{"SIGINT", SIGINT, 130},
                                           TSignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- Which hosts a run plays, and when ----

// One --host and a hosts file of six (with comments, blank lines and a system's other line ends,
// none of which count as positions): shards 1/3, 2/3 and 3/3 play every host exactly once, each
// the positions it is given.
TEST_F(BatchHostsTest, ShardsTogetherPlayEveryHostOnce) {
  TBench bench;
  for (int i = 0; i < 7; ++i) {
    bench.Add(TPart::kSilent);
  }
  std::string list = "# the bench\r\n\r\n";
  for (std::size_t i = 1; i < bench.Size(); ++i) {
    list += bench[i].Text() + (i == 3 ? "\r\n  # the middle\r\n\r\n" : "\r\n");
  }
  const std::string hostsFile = WriteFile("hosts.txt", list);
  for (int shard = 1; shard <= 3; ++shard) {
    const TOutcome outcome = RunUtility(
        {"--batch", "--file", WriteFile("commands.txt", "ATZ\n"), "--settle", "0", "--host",
         bench[0].Text(), "--hosts", hostsFile, "--shard", std::to_string(shard) + "/3"},
        [&] { bench.Step(); });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<std::string> rows;
    for (std::size_t position = shard; position <= bench.Size(); position += 3) {
      rows.push_back(bench[position - 1].Text() + "|1|0|PASS");
    }
    EXPECT_EQ(TableOf(outcome.err).rows, rows) << "shard " << shard;
  }
  for (std::size_t i = 0; i < bench.Size(); ++i) {
    EXPECT_EQ(bench[i].Host().ConnectionCount(), 1) << "position " << i + 1;
    EXPECT_EQ(bench[i].Host().Received(), "ATZ\n") << "position " << i + 1;
  }
}

// A list shorter than the shards leaves some of them nothing to play, a single --host as well:
// such a run ends at once with an empty table, and passes.
// Editors on some systems begin a file with a byte-order mark: the first host is still a host.
TEST_F(BatchHostsTest, ByteOrderMarkBeforeTheFirstHostIsDropped) {
  ScriptedHost host;
  const std::string hostsFile = WriteFile("hosts.txt", "\xEF\xBB\xBF" + HostText(host) + "\r\n");
  const TOutcome outcome = RunUtility({"--batch", "--hosts", hostsFile, "--settle", "0", "--file",
                                       WriteFile("commands.txt", "ATZ\n")});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(host.ConnectionCount(), 1);
}

// Sessions the system could not give descriptors for would fail at random: with a hard limit that
// cannot be raised, --jobs is lowered, and says so once.
TEST_F(BatchHostsTest, JobsAreLoweredToTheOpenFilesTheSystemAllows) {
  RefusingPort refusing;
  std::vector<std::string> args = {
      "-c",     "ulimit -n 100 && exec \"$0\" \"$@\"", TTU_UTILITY_PATH, "--batch",
      "--file", WriteFile("commands.txt", "ATZ\n")};
  constexpr int kHosts = 30;
  for (int i = 0; i < kHosts; ++i) {
    args.insert(args.end(), {"--host", "127.0.0.1:" + refusing.PortText()});
  }
  const TOutcome outcome = RunProgram(QStringLiteral("/bin/sh"), args, {}, {});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err.find(kProgram + "--jobs lowered to 18: the system allows 100 open files\n"),
            0u)
      << outcome.err;
  EXPECT_NE(outcome.err.find("30 hosts: 0 passed, 0 failed, 30 no session, 0 closed"),
            std::string::npos)
      << outcome.err;
}

// A CI job whose shard holds no host tests nothing, and must not pass for it.
TEST_F(BatchHostsTest, ShardWithNoHostIsAUsageError) {
  ScriptedHost host;
  const std::string file = WriteFile("commands.txt", "ATZ\n");
  const std::string hostsFile = WriteFile("hosts.txt", HostText(host) + "\n");
  for (const std::vector<std::string>& hosts :
       {std::vector<std::string>{"--host", HostText(host), "--shard", "2/2"},
        std::vector<std::string>{"--host", HostText(host), "--host", HostText(host), "--shard",
                                 "3/3"},
        std::vector<std::string>{"--hosts", hostsFile, "--shard", "2/2"}}) {
    std::vector<std::string> args = {"--batch", "--file", file};
    args.insert(args.end(), hosts.begin(), hosts.end());
    const TOutcome outcome = RunUtility(args);
    EXPECT_EQ(outcome.exitCode, 64) << hosts[1];
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("no host in shard " + hosts.back()), std::string::npos)
        << outcome.err;
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// With --jobs 1 each host is connected only once the session before it has ended; the shared
// transcript names the host of each entry and tells the same story.
TEST_F(BatchHostsTest, OneJobPlaysTheHostsOneAfterAnother) {
  TBench bench;
  for (int i = 0; i < 3; ++i) {
    bench.Add(TPart::kSilent);
  }
  const std::string transcript = PathOf("run.log");
  const TOutcome outcome =
      RunUtility(Args(bench, {"--jobs", "1", "--settle", "100", "--transcript", transcript}),
                 [&] { bench.Step(); });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<std::string> hosts;
  for (std::size_t i = 0; i < bench.Size(); ++i) {
    hosts.push_back(bench[i].Text());
    EXPECT_EQ(bench[i].Host().Received(), kCommands) << hosts[i];
  }
  for (std::size_t i = 1; i < bench.Size(); ++i) {
    const std::vector<ScriptedHost::Chunk> before = bench[i - 1].Host().Chunks();
    ASSERT_FALSE(before.empty());
    EXPECT_GE(bench[i].Host().AcceptedAt() - before.back().time, kLinePause - kTick) << hosts[i];
  }

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < bench.Size(); ++i) {
    const std::string port = std::to_string(bench[i].Host().Port());
    for (const std::string& entry :
         {"* connecting to 127.0.0.1 (127.0.0.1) port " + port, std::string("* connected"),
          std::string("> ATZ"), std::string("> ATI"), std::string("> AT&V"),
          std::string("* closed")}) {
      expected.push_back(hosts[i] + " " + entry);
    }
  }
  EXPECT_EQ(Named(SharedEntries(ReadFile(transcript), hosts)), expected);
}

// ---- Files of each host ----

// Each host's reply lines and transcript in files named after it; a host listed twice (played
// one visit after the other) gets a second pair, named with its position. The shared transcript
// is written as well.
TEST_F(BatchHostsTest, OutputDirHoldsEachHostsFiles) {
  ScriptedHost first("127.0.0.1");
  ScriptedHost second("127.0.0.2");
  first.SetOnConnect("first visit\r\n");
  second.SetOnConnect("hello from B\r\n");
  const std::string a = "127.0.0.1:" + std::to_string(first.Port());
  const std::string b = "[127.0.0.2]:" + std::to_string(second.Port());
  const std::string dir = PathOf("out/run");
  const std::string transcript = PathOf("run.log");
  const TOutcome outcome = RunUtility(
      {"--batch", "--file", WriteFile("commands.txt", "ATZ\n"), "--settle", "100", "--host", a,
       "--host", b, "--host", a, "--jobs", "1", "--output-dir", dir, "--transcript", transcript},
      [&] {
        if (first.ConnectionCount() == 1) {
          first.SetOnConnect("second visit\r\n");
        }
      });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(first.ConnectionCount(), 2);
  const TTable table = TableOf(outcome.err);
  EXPECT_EQ(table.rows,
            (std::vector<std::string>{a + " #1|1|1|PASS", b + "|1|1|PASS", a + " #3|1|1|PASS"}));

  const std::string portA = std::to_string(first.Port());
  const std::string portB = std::to_string(second.Port());
  const std::string nameA = "127.0.0.1_" + portA;
  const std::string nameB = "_127.0.0.2__" + portB;
  const std::string nameA3 = nameA + "_3";
  QStringList files = QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
  std::vector<std::string> names;
  for (const QString& file : files) {
    names.push_back(file.toStdString());
  }
  std::vector<std::string> expectedNames = {nameA + ".log",  nameA + ".transcript",
                                            nameA3 + ".log", nameA3 + ".transcript",
                                            nameB + ".log",  nameB + ".transcript"};
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(names, expectedNames);

  const struct {
    std::string name;
    std::string banner;
    std::string address;
    std::string port;
  } visits[] = {{nameA, "first visit", "127.0.0.1", portA},
                {nameB, "hello from B", "127.0.0.2", portB},
                {nameA3, "second visit", "127.0.0.1", portA}};
  for (const auto& visit : visits) {
    EXPECT_EQ(ReadFile(dir + "/" + visit.name + ".log"), visit.banner + "\n") << visit.name;
    EXPECT_EQ(TranscriptEntries(ReadFile(dir + "/" + visit.name + ".transcript")),
              (std::vector<std::string>{"* connecting to " + visit.address + " (" + visit.address +
                                            ") port " + visit.port,
                                        "* connected", "< " + visit.banner, "> ATZ", "* closed"}))
        << visit.name;
  }
  EXPECT_EQ(SharedEntries(ReadFile(transcript), {a, b}).size(), 3 * 5u);
}

// One --host is a list of one: its folder is made as for many, and its reply lines go there too.
TEST_F(BatchHostsTest, OutputDirIsMadeForASingleHostToo) {
  ScriptedHost host;
  host.SetOnConnect("hello\r\n");
  const std::string dir = PathOf("out/one");
  const TOutcome outcome =
      RunUtility({"--batch", "--file", WriteFile("commands.txt", "ATZ\n"), "--settle", "0",
                  "--host", HostText(host), "--output-dir", dir});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "hello\n");
  EXPECT_EQ(ReadFile(dir + "/127.0.0.1_" + std::to_string(host.Port()) + ".log"), "hello\n");
}

// The report's content is tested with the report itself; here only that the run writes it.
TEST_F(BatchHostsTest, JUnitReportIsWritten) {
  TBench bench;
  bench.Add(TPart::kModem);
  bench.Add(TPart::kRefuses);
  const std::string report = PathOf("report.xml");
  const TOutcome outcome =
      RunUtility(Args(bench, {"--settle", "0", "--junit", report}), [&] { bench.Step(); });
  EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
  EXPECT_FALSE(ReadFile(report).empty());
  ExpectXmllintReads(report);
}

// On a terminal standard error shows a progress line, and every message starts a line of its own:
// one said while hosts run (a refused host), and one said after the last host ended (the JUnit
// report, whose folder went during the run, cannot be written).
TEST_F(BatchHostsTest, MessagesNeverShareTheProgressLine) {
  TBench bench;
  bench.Add(TPart::kModem);
  bench.Add(TPart::kRefuses);
  QTemporaryDir reportFolder;
  const std::string report = reportFolder.path().toStdString() + "/report.xml";
  // script(1) runs the utility with standard output and error on a pseudo-terminal.
  std::string command = std::string("'") + TTU_UTILITY_PATH + "'";
  for (const std::string& arg : Args(bench, {"--settle", "0", "--junit", report})) {
    command += " '" + arg + "'";
  }
  const std::string typescript = PathOf("typescript");
  bool removed = false;
  const TOutcome outcome =
      RunProgram(QStringLiteral("script"), {"-qfec", command, typescript}, {}, [&](QProcess&) {
        bench.Step();
        if (!removed && bench[0].Host().ConnectionCount() > 0) {
          removed = reportFolder.remove();
        }
      });
  EXPECT_EQ(outcome.exitCode, 2) << outcome.out;
  const std::string shown = ReadFile(typescript);
  EXPECT_NE(shown.find("\r1/2 done, 0 passed, 1 failed\033[K"), std::string::npos) << shown;
  EXPECT_NE(shown.find(kProgram + "cannot write the JUnit report"), std::string::npos) << shown;
  int messages = 0;
  for (std::size_t at = shown.find(kProgram); at != std::string::npos;
       at = shown.find(kProgram, at + 1), ++messages) {
    const std::string before = shown.substr(0, at);
    const bool lineStart =
        before.empty() || before.back() == '\n' ||
        (before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0);
    EXPECT_TRUE(lineStart) << "a message shares a line: " << shown;
  }
  EXPECT_GE(messages, 2);
}

// ---- A host that stops reading ----

// Prompts on the hosts' connections from a thread of its own, as fast as the utility can take
// them, so that a file paced by the prompt goes out in a few seconds.
class TPrompter {
 public:
  explicit TPrompter(std::vector<ScriptedHost*> Hosts)
      : thread_([this, Hosts = std::move(Hosts)] {
          while (!stop_) {
            for (ScriptedHost* host : Hosts) {
              if (host->Connected() && host->UnsentBytes() < 4096) {
                host->Send("\r\n> ");
              }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }) {}
  ~TPrompter() {
    stop_ = true;
    thread_.join();
  }
  TPrompter(const TPrompter&) = delete;
  TPrompter& operator=(const TPrompter&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The host never reads what it is sent while it prompts for more: its session ends at the
// utility's limit of unsent bytes (past what the system's buffers take), and only its own; the
// host beside it gets the whole file.
TEST_F(BatchHostsTest, HostThatStopsReadingFailsAlone) {
  ScriptedHost reader;
  ScriptedHost stuck;
  stuck.StopReading();
  constexpr int kLines = 8000;
  std::string commands;
  for (int i = 0; i < kLines; ++i) {
    commands += "AT+LINE" + std::to_string(i) + ' ' + std::string(1000, 'x') + '\n';
  }
  const std::string readerText = HostText(reader);
  const std::string stuckText = HostText(stuck);
  const std::vector<std::string> args = {
      "--batch",  "--host", readerText, "--host", stuckText, "--file", WriteFile("c.txt", commands),
      "--prompt", "> $",    "--settle", "0"};
  TOutcome outcome;
  {
    const TPrompter prompter({&reader, &stuck});
    outcome = RunUtility(args);
  }
  EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
  EXPECT_EQ(reader.ReceivedBytes(), commands.size());
  const TTable table = TableOf(outcome.err);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].substr(0, table.rows[0].find('|', readerText.size() + 1)),
            readerText + "|" + std::to_string(kLines));
  EXPECT_EQ(table.rows[0].substr(table.rows[0].rfind('|')), "|PASS");
  EXPECT_EQ(table.rows[1].substr(table.rows[1].rfind('|')), "|CLOSED");
  EXPECT_NE(outcome.err.find(kProgram + stuckText + ": the host stopped reading: "),
            std::string::npos)
      << outcome.err;
}

// ---- The hosts file's faults: said before anything starts ----

struct THostsFileCase {
  const char* name;
  std::optional<std::string> content;  // "{host}" stands for a listening host; none: no file
  std::vector<std::string> args;       // besides --batch, --hosts and --file
  int exitCode;
  std::string err;  // "{file}" stands for the hosts file's path
};

class HostsFileTest : public BatchHostsTest,
                      public ::testing::WithParamInterface<THostsFileCase> {};

TEST_P(HostsFileTest, IsOneLineAndNothingIsContacted) {
  const THostsFileCase& row = GetParam();
  ScriptedHost host;
  const auto filled = [&](std::string Text, const std::string& Mark, const std::string& Value) {
    for (std::size_t at; (at = Text.find(Mark)) != std::string::npos;) {
      Text.replace(at, Mark.size(), Value);
    }
    return Text;
  };
  const std::string hostsFile =
      row.content ? WriteFile("hosts.txt", filled(*row.content, "{host}", HostText(host)))
                  : PathOf("missing.txt");
  std::vector<std::string> args = {"--batch", "--hosts", hostsFile, "--file",
                                   WriteFile("commands.txt", "ATZ\n")};
  for (const std::string& arg : row.args) {
    args.push_back(filled(arg, "{host}", HostText(host)));
  }
  const TOutcome outcome = RunUtility(args);
  EXPECT_EQ(outcome.exitCode, row.exitCode);
  EXPECT_EQ(outcome.err, kProgram + filled(row.err, "{file}", hostsFile) + "\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(host.ConnectionCount(), 0);
}

const std::string kPortRange = ": a service name or a number from 1 to 65535 expected.";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostsFileTest,
    ::testing::Values(
        THostsFileCase{"UnbalancedBrackets",
                       "# the bench\n\n{host}\n[::1:23\n",
                       {"--host", "{host}"},
                       65,
                       "{file}:4: unbalanced brackets in '[::1:23': [ipv6] or [ipv6]:port "
                       "expected"},
        THostsFileCase{"PortZero",
                       "{host}\r\nmodem.lan:0\r\n",
                       {},
                       65,
                       "{file}:2: invalid port '0'" + kPortRange},
        THostsFileCase{"PortPastTheLast",
                       "[::1]:65536\n{host}\n",
                       {},
                       65,
                       "{file}:1: invalid port '65536'" + kPortRange},
        THostsFileCase{"NameTooLong",
                       "{host}\n" + std::string(254, 'm') + "\n",
                       {},
                       65,
                       "{file}:2: a host name of 254 characters (at most 253)"},
        // The byte-order mark before the first line is dropped: that line is a host. Only a test
        // script's variables may follow a host.
        THostsFileCase{"WordAfterTheHost",
                       "\xEF\xBB\xBF{host}\nmodem lan\n",
                       {},
                       65,
                       "{file}:2: 'lan' after the host is not NAME=VALUE (a name is a letter or "
                       "'_', then letters, digits or '_')"},
        THostsFileCase{"NoPortAfterTheColon",
                       "{host}\nmodem.lan:\n",
                       {},
                       65,
                       "{file}:2: no port after the ':' of 'modem.lan:'"},
        THostsFileCase{"ControlCharacter",
                       "{host}\nmodem\x01.lan\n",
                       {},
                       65,
                       "{file}:2: control characters are not allowed"},
        THostsFileCase{"NoHost",
                       "# none yet\n\n   \n",
                       {},
                       64,
                       "no host to test: the hosts file '{file}' lists none"},
        THostsFileCase{"Missing",
                       std::nullopt,
                       {"--host", "{host}"},
                       66,
                       "cannot read the hosts file '{file}': No such file or directory"},
        THostsFileCase{"NoJobs",
                       "{host}\n",
                       {"--jobs", "0"},
                       64,
                       "Invalid value '0' for --jobs: a number from 1 to 100000 expected."},
        THostsFileCase{"ShardPastItsCount",
                       "{host}\n",
                       {"--shard", "4/3"},
                       64,
                       "Invalid value '4/3' for --shard: K/N expected, with 1 <= K <= N."},
        THostsFileCase{"ShardZero",
                       "{host}\n",
                       {"--shard", "0/3"},
                       64,
                       "Invalid value '0/3' for --shard: K/N expected, with 1 <= K <= N."}),
    [](const auto& Info) { return std::string(Info.param.name); });

// ---- busybox telnetd on several addresses at once ----

class BatchHostsPeerTest : public BusyboxPeerTest {};

// One run to three addresses of a namespace's loopback: three shells answer, each under its own
// host in the output, and all pass. busybox telnetd listens with a backlog of one, so three
// connects to one server at once can find its queue full on a busy machine, and a dropped SYN is
// sent again only after a second, past the run's 300 ms: each address has a server of its own.
TEST_F(BatchHostsPeerTest, BusyboxTelnetdOnThreeAddressesAllPass) {
  ASSERT_TRUE(peer.StartAnotherServer("127.0.0.2", 2302)) << peer.Reason();
  ASSERT_TRUE(peer.StartAnotherServer("127.0.0.3", 2303)) << peer.Reason();

  // The shell must evaluate the arithmetic, so the answer proves the command ran; "exit" ends
  // each session from the host's side.
  const std::string commandFile = WriteFile("commands.txt", "echo ttu-$((6*7))\r\nexit\r\n");
  const std::vector<std::string> hosts = {"127.0.0.1:telnet", "127.0.0.2:2302", "127.0.0.3:2303"};
  std::vector<std::string> argv = {TTU_UTILITY_PATH, "--batch", "--file",   commandFile,
                                   "--settle",       "5000",    "--expect", "^ttu-42$"};
  for (const std::string& host : hosts) {
    argv.insert(argv.end(), {"--host", host});
  }
  const std::string log = PathOf("run.log");
  TProcess utility = peer.SpawnInNamespace(argv, {}, log);
  ASSERT_GT(utility.Pid(), 0) << peer.Reason();
  const std::optional<int> status = utility.WaitFor(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "the utility did not end";
  const std::string output = ReadFileText(log);
  EXPECT_EQ(ExitCode(*status), 0) << output;
  for (const std::string& host : hosts) {
    EXPECT_NE(output.find("\n" + host + ": ttu-42\n"), std::string::npos) << host << ":\n"
                                                                          << output;
  }
  EXPECT_NE(output.find("\n3 hosts: 3 passed, 0 failed, 0 no session, 0 closed\n"),
            std::string::npos)
      << output;
}

}  // namespace
