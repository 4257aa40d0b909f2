// The verdict of a batch run as the program gives it, against scripted hosts: one behaviour, one
// result, whatever the timing; what is the run's and what is a host's; and what the table and the
// JUnit report show of it.

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "ReportReaders.h"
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

// A signal ends two modems' runs: neither was judged, so their suites hold the "interrupted"
// error and no --expect case, whose lines may still have been on their way.
TEST_F(BatchVerdictTest, InterruptedHostsCarryOnlyTheInterruptedError) {
  ScriptedHost first;
  ScriptedHost second("127.0.0.2");
  TModem modemA(first);
  TModem modemB(second);
  const std::vector<std::string> texts = {HostText(first),
                                          "127.0.0.2:" + std::to_string(second.Port())};
  const std::string report = PathOf("report.xml");
  bool signalled = false;
  const TOutcome outcome =
      RunProgram(QStringLiteral(TTU_UTILITY_PATH),
                 Args(texts, {"--expect", "^NEVER$", "--expect", "^OK$", "--junit", report}), {},
                 [&](QProcess& Process) {
                   modemA.Step();
                   modemB.Step();
                   if (!signalled && !modemA.Exchanges().empty() && !modemB.Exchanges().empty()) {
                     signalled = true;
                     ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
                   }
                 });
  ASSERT_TRUE(signalled);
  EXPECT_EQ(outcome.exitCode, 143) << outcome.err;
  ExpectXmllintReads(report);
  const std::string xml = ReadFile(report);
  EXPECT_EQ(xml.find("expect &apos;"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
  std::size_t errors = 0;
  for (std::size_t at = 0;
       (at = xml.find("<error message=\"interrupted by SIGTERM\"", at)) != std::string::npos;
       ++at) {
    ++errors;
  }
  EXPECT_EQ(errors, 2u) << xml;
}

// Standard output is a full disk: the write error is said once, and once more under the table,
// as the run's. No host is blamed for it, least of all the silent one that wrote nothing.
TEST_F(BatchVerdictTest, StandardOutputLostIsTheRunsNotAHosts) {
  ScriptedHost modemHost;
  ScriptedHost silent("127.0.0.2");
  TModem modem(modemHost);
  const std::vector<std::string> texts = {HostText(modemHost),
                                          "127.0.0.2:" + std::to_string(silent.Port())};
  const TOutcome outcome = RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), Args(texts, {"--settle", "100"}),
      [](QProcess& Process) { Process.setStandardOutputFile(QStringLiteral("/dev/full")); },
      [&](QProcess&) { modem.Step(); });
  EXPECT_EQ(outcome.exitCode, 74) << outcome.err;
  const auto cells = ResultCells(outcome.err, texts);
  for (const std::string& text : texts) {
    EXPECT_EQ(cells.count(text) ? cells.at(text) : "no row", "PASS") << text;
  }
  const std::vector<std::string> table = TableLines(outcome.err);
  ASSERT_EQ(table.size(), 5u) << outcome.err;
  EXPECT_EQ(table[3], "2 hosts: 2 passed, 0 failed, 0 no session, 0 closed");
  EXPECT_EQ(table[4], "FAIL: write error on standard output");
  const std::string said = kProgram + "write error: No space left on device\n";
  EXPECT_EQ(outcome.err.find(said), outcome.err.rfind(said)) << outcome.err;
  EXPECT_NE(outcome.err.find(said), std::string::npos) << outcome.err;
}

// A reply line of 3000 characters fails a --fail-on: the table's cell is cut to 100 characters,
// its end marked, and the JUnit report quotes the whole line.
TEST_F(BatchVerdictTest, LongResultIsShortInTheTableAndWholeInTheReport) {
  ScriptedHost longHost;
  ScriptedHost modemHost("127.0.0.2");
  TModem answersLong(longHost);
  TModem modem(modemHost);
  std::string line = "ERROR ";
  for (int i = 0; line.size() < 3000; ++i) {
    line += std::to_string(i) + ' ';
  }
  answersLong.Answer("ATZ", line);
  const std::vector<std::string> texts = {HostText(longHost),
                                          "127.0.0.2:" + std::to_string(modemHost.Port())};
  const std::string report = PathOf("report.xml");
  const TOutcome outcome =
      RunUtility(Args(texts, {"--settle", "100", "--fail-on", "ERROR", "--junit", report}), [&] {
        answersLong.Step();
        modem.Step();
      });
  EXPECT_EQ(outcome.exitCode, 4) << outcome.err;
  const auto cells = ResultCells(outcome.err, texts);
  ASSERT_EQ(cells.count(texts[0]), 1u) << outcome.err;
  const std::string& cell = cells.at(texts[0]);
  EXPECT_EQ(cell.size(), 100u) << cell;
  const std::string failure = "'ERROR' matched '" + line + "'";
  EXPECT_EQ(cell, ("FAIL: " + failure).substr(0, 97) + "...");
  EXPECT_EQ(cells.count(texts[1]) ? cells.at(texts[1]) : "no row", "PASS");
  ExpectXmllintReads(report);
  EXPECT_NE(ReadFile(report).find("matched &apos;" + line + "&apos;</failure>"), std::string::npos);
}

}  // namespace
