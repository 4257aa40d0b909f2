// The JUnit XML report of a batch run, driven with made-up ticks and read back by Debian's
// junitparser, as CI tools read it: case by case, whatever bytes the hosts and messages held,
// through a flood of reply text, and with the target folder refusing the write.

#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRegularExpression>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "JUnitReport.h"
#include "ReportReaders.h"
#include "support/FileSizeLimit.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace {

constexpr const char* kStartedAt = "2026-01-02T03:04:05.678";
constexpr const char* kStartedAtInReport = "\"2026-01-02T03:04:05\"";

class JUnitReportTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& Name) const {
    return QDir(folder_.path()).filePath(QString::fromStdString(Name)).toStdString();
  }

  std::string Written(TJUnitReport& Report) {
    const std::string path = PathOf("report.xml");
    EXPECT_TRUE(Report.Write(path)) << Report.ErrorText();
    ExpectXmllintReads(path);
    return path;
  }

  // What junitparser reads in the report: see junit_dump.py. Debian's python, where the package
  // is installed, not whichever one PATH finds first.
  std::string Dump(const std::string& Report) {
    const std::string output = PathOf("dump.txt");
    std::remove(output.c_str());
    TLaunch launch;
    launch.Argv = {FindProgram("python3"), TTU_JUNIT_DUMP_SCRIPT, Report};
    launch.OutputPath = output;
    EXPECT_EQ(RunToExit(launch), 0) << ReadFileText(output);
    return ReadFileText(output);
  }

  QTemporaryDir folder_;
};

TEST_F(JUnitReportTest, ReadsBackCaseByCase) {
  TJUnitReport report;
  const std::size_t modem = report.AddSuite("127.0.0.2", "127.0.0.2");
  const std::size_t refused = report.AddSuite("127.0.0.4", "127.0.0.4");
  const std::size_t interrupted = report.AddSuite("127.0.0.3 (2)", "127.0.0.3");
  const std::size_t neverStarted = report.AddSuite("modem.invalid", "modem.invalid");

  // A host that refuses at once, its banner failing a --fail-on on the way: all on "connect".
  report.SuiteStarted(refused, kStartedAt, 900);
  report.ReplyLine(refused, "ERROR banner");
  report.Failure(refused, "'ERROR' matched 'ERROR banner'");
  report.Error(refused, "closed by the host");
  report.SuiteEnded(refused, 905);

  report.SuiteStarted(modem, kStartedAt, 1000);
  report.ReplyLine(modem, "Welcome");
  report.PieceSent(modem, "AT", 1300);
  report.ReplyLine(modem, "AT");
  report.ReplyLine(modem, "<OK & \"ready\" 'now'>");
  report.SuiteStarted(interrupted, kStartedAt, 1100);
  report.PieceSent(interrupted, "AT", 1200);
  report.ReplyLine(interrupted, "OK");
  report.PieceSent(modem, "ATI", 1800);
  report.Failure(modem, "no prompt within 500 ms");
  report.ReplyLine(modem, "");
  report.ReplyLine(modem, "ERROR 3");
  report.Failure(modem, "'ERROR' matched 'ERROR 3'");
  report.PieceSent(modem, "AT", 2300);
  report.Expectation(modem, "OK", std::nullopt);
  report.Error(modem, "closed by the host");
  report.Expectation(modem, "READY", "expected 'READY'");
  report.Error(interrupted, "interrupted");
  report.Error(neverStarted, "interrupted");
  report.SuiteEnded(modem, 2450);

  std::string dump = Dump(Written(report));
  // A suite that never started has the time of the report.
  const QRegularExpression writeTime(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")");
  const std::size_t lastSuite = dump.rfind("suite name=\"modem.invalid\"");
  ASSERT_NE(lastSuite, std::string::npos) << dump;
  QString tail = QString::fromStdString(dump.substr(lastSuite));
  EXPECT_TRUE(tail.contains(writeTime)) << tail.toStdString();
  dump = dump.substr(0, lastSuite) + tail.replace(writeTime, "WRITE TIME").toStdString();

  const std::string t = std::string("timestamp=") + kStartedAtInReport;
  EXPECT_EQ(dump,
            "testsuites name=\"telnet-test-utility\" tests=9 failures=3 errors=4 time=2.805\n"
            "suite name=\"127.0.0.2\" hostname=\"127.0.0.2\" " +
                t +
                " tests=6 failures=2 errors=1 skipped=0 time=1.450\n"
                "case name=\"connect\" classname=\"127.0.0.2\" time=0.300\n"
                "out \"Welcome\"\n"
                "case name=\"AT\" classname=\"127.0.0.2\" time=0.500\n"
                "out \"AT\\n<OK & \\\"ready\\\" 'now'>\"\n"
                "case name=\"ATI\" classname=\"127.0.0.2\" time=0.500\n"
                "failure message=\"no prompt within 500 ms\" type=\"failure\" "
                "text=\"no prompt within 500 ms\\n'ERROR' matched 'ERROR 3'\"\n"
                "out \"\\nERROR 3\"\n"
                "case name=\"AT (2)\" classname=\"127.0.0.2\" time=0.150\n"
                "error message=\"closed by the host\" type=\"error\" text=\"closed by the host\"\n"
                "case name=\"expect 'OK'\" classname=\"127.0.0.2\" time=0.000\n"
                "case name=\"expect 'READY'\" classname=\"127.0.0.2\" time=0.000\n"
                "failure message=\"expected 'READY'\" type=\"expectation\" "
                "text=\"expected 'READY'\"\n"
                "suite name=\"127.0.0.4\" hostname=\"127.0.0.4\" " +
                t +
                " tests=1 failures=1 errors=1 skipped=0 time=0.005\n"
                "case name=\"connect\" classname=\"127.0.0.4\" time=0.005\n"
                "error message=\"closed by the host\" type=\"error\" text=\"closed by the host\"\n"
                "failure message=\"'ERROR' matched 'ERROR banner'\" type=\"failure\" "
                "text=\"'ERROR' matched 'ERROR banner'\"\n"
                "out \"ERROR banner\"\n"
                // Still running at Write: it ends at the latest tick the report was given.
                "suite name=\"127.0.0.3 (2)\" hostname=\"127.0.0.3\" " +
                t +
                " tests=1 failures=0 errors=1 skipped=0 time=1.350\n"
                "case name=\"AT\" classname=\"127.0.0.3 (2)\" time=1.250\n"
                "error message=\"interrupted\" type=\"error\" text=\"interrupted\"\n"
                "out \"OK\"\n"
                "suite name=\"modem.invalid\" hostname=\"modem.invalid\" timestamp=WRITE TIME "
                "tests=1 failures=0 errors=1 skipped=0 time=0.000\n"
                "case name=\"connect\" classname=\"modem.invalid\" time=0.000\n"
                "error message=\"interrupted\" type=\"error\" text=\"interrupted\"\n");
}

// A case name a suite has already used is numbered, so that a reader that keys cases by name
// (GitLab keeps the first) shows them all, also when a piece's own text looks like a number.
TEST_F(JUnitReportTest, RepeatedCaseNamesStayApart) {
  TJUnitReport report;
  const std::size_t suite = report.AddSuite("h", "h");
  report.SuiteStarted(suite, kStartedAt, 0);
  for (const char* piece : {"AT (2)", "AT", "AT", "connect", "AT"}) {
    report.PieceSent(suite, piece, 0);
  }
  report.Expectation(suite, "OK", std::nullopt);
  report.Expectation(suite, "OK", std::nullopt);
  report.SuiteEnded(suite, 0);

  const std::string dump = Dump(Written(report));
  std::vector<std::string> names;
  const QRegularExpression caseName(R"re(case name="([^"]*)")re");
  for (auto it = caseName.globalMatch(QString::fromStdString(dump)); it.hasNext();) {
    names.push_back(it.next().captured(1).toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AT (2)", "AT", "AT (3)", "connect", "AT (4)",
                                             "expect 'OK'", "expect 'OK' (2)"}));
}

// A test script's steps, each a case from its start to its end: a reply line after the end stays
// with it, the failure has its own type, the skipped steps follow, and a variable captured twice
// is one property with its latest value.
TEST_F(JUnitReportTest, StepsAreCasesWithTheirOwnTimes) {
  TJUnitReport report;
  const std::size_t suite = report.AddSuite("h", "h");
  report.SuiteStarted(suite, kStartedAt, 1000);
  report.StepStarted(suite, "line 2: ATI", 1300);
  report.ReplyLine(suite, "OK");
  report.StepEnded(suite, 1340);
  report.ReplyLine(suite, "late");
  report.Said(suite, "signal 23");
  report.Property(suite, "rssi", "23");
  report.StepStarted(suite, "line 5: AT+COPS?", 1400);
  report.Property(suite, "op", "a<b");
  report.Property(suite, "rssi", "24");
  report.Failure(suite, "no line contained 'OK'", "timeout");
  report.StepEnded(suite, 2000);
  report.StepSkipped(suite, "line 7: ATI");
  report.Expectation(suite, "OK", std::nullopt);
  report.SuiteEnded(suite, 2100);

  EXPECT_EQ(Dump(Written(report)),
            "testsuites name=\"telnet-test-utility\" tests=4 failures=1 errors=0 time=1.100\n"
            "suite name=\"h\" hostname=\"h\" " +
                std::string("timestamp=") + kStartedAtInReport +
                " tests=4 failures=1 errors=0 skipped=1 time=1.100\n"
                "property name=\"rssi\" value=\"24\"\n"
                "property name=\"op\" value=\"a<b\"\n"
                "case name=\"line 2: ATI\" classname=\"h\" time=0.040\n"
                "out \"OK\\nlate\\nsignal 23\"\n"
                "case name=\"line 5: AT+COPS?\" classname=\"h\" time=0.600\n"
                "failure message=\"no line contained 'OK'\" type=\"timeout\" "
                "text=\"no line contained 'OK'\"\n"
                "case name=\"line 7: ATI\" classname=\"h\" time=0.000\n"
                "skipped message=null type=null text=null\n"
                "case name=\"expect 'OK'\" classname=\"h\" time=0.000\n");
}

struct TBytesCase {
  const char* name;
  std::string bytes;
  std::string read;  // what an XML reader gets, as a JSON string
};

// Host texts, pieces and messages may hold any bytes; the report stays well-formed XML 1.0, and
// what XML can carry reads back as it was.
TEST_F(JUnitReportTest, AnyBytesGiveWellFormedXml) {
  const std::vector<TBytesCase> table = {
      {"Markup", "a<b>&\"c'd", R"("a<b>&\"c'd")"},
      {"TabLineFeedCarriageReturn", "x\ty\nz\rw", R"("x\ty\nz\rw")"},
      {"ControlBytes",
       "a\x01"
       "b\x1b[0m\x7f",
       R"("a\ufffdb\ufffd[0m\ufffd")"},
      {"ZeroByte", std::string("a\0b", 3), R"("a\ufffdb")"},
      {"ValidUtf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       R"("caf\u00e9 \u20ac \ud83d\ude00")"},
      {"StrayAndCutShort", "\xff a \xe2\x82", R"("\ufffd a \ufffd\ufffd")"},
      {"OverlongAndSurrogate", "\xc0\xaf|\xed\xa0\x80", R"("\ufffd\ufffd|\ufffd\ufffd\ufffd")"},
      {"PastU10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"NonCharacters", "\xef\xbf\xbe\xef\xbf\xbf", R"("\ufffd\ufffd")"},
  };
  TJUnitReport report;
  for (const TBytesCase& row : table) {
    const std::size_t suite = report.AddSuite(row.bytes, row.bytes);
    report.SuiteStarted(suite, kStartedAt, 0);
    report.PieceSent(suite, row.bytes, 0);
    report.Failure(suite, row.bytes);
    report.Error(suite, row.bytes);
    report.SuiteEnded(suite, 0);
  }
  const std::string dump = Dump(Written(report));

  std::string expected =
      "testsuites name=\"telnet-test-utility\" tests=9 failures=9 errors=9 "
      "time=0.000\n";
  for (const TBytesCase& row : table) {
    const std::string& r = row.read;
    expected += "suite name=" + r + " hostname=" + r + " timestamp=" + kStartedAtInReport +
                " tests=1 failures=1 errors=1 skipped=0 time=0.000\n" + "case name=" + r +
                " classname=" + r + " time=0.000\n" + "error message=" + r +
                " type=\"error\" text=" + r + "\n" + "failure message=" + r +
                " type=\"failure\" text=" + r + "\n";
  }
  EXPECT_EQ(dump, expected);
}

std::string NumberedLine(std::size_t Number, std::size_t Width) {
  std::string line = "line " + std::to_string(Number) + " ";
  line.resize(Width, '.');
  return line;
}

// The body of the report's only Element, or of its Index-th (from 0).
std::string ElementText(const std::string& Xml, const std::string& Element, std::size_t Index = 0) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= Index; ++i) {
    at = Xml.find("<" + Element, at);
    if (at == std::string::npos) {
      return "";
    }
    at = Xml.find('>', at) + 1;
  }
  return Xml.substr(at, Xml.find("</" + Element + ">", at) - at);
}

// Bytes allocated, large blocks (which malloc maps on their own) included.
std::size_t HeapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// An element's text as the report keeps it: the lines before the line that says what was left
// out, what it says, and the lines after it; with nothing left out, every line is in Head.
struct TKeptText {
  std::vector<std::string> head;
  std::vector<std::string> tail;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> leftOut;  // bytes, lines
};

TKeptText KeptText(const std::string& Text) {
  static const QRegularExpression note(QStringLiteral(
      R"(^\[\.\.\. (\d+) bytes \((\d+) lines\) left out here; --output-dir keeps every reply )"
      R"(line whole \.\.\.\]$)"));
  TKeptText kept;
  for (std::size_t start = 0; start <= Text.size();) {
    const std::size_t end = std::min(Text.find('\n', start), Text.size());
    const std::string line = Text.substr(start, end - start);
    const auto match = note.match(QString::fromStdString(line));
    if (match.hasMatch()) {
      EXPECT_FALSE(kept.leftOut.has_value()) << "a second note";
      kept.leftOut = {match.captured(1).toULongLong(), match.captured(2).toULongLong()};
    } else {
      (kept.leftOut ? kept.tail : kept.head).push_back(line);
    }
    start = end + 1;
  }
  return kept;
}

// Kept holds Entry(0), Entry(1), ... up to the note, the note counts the entries it stands for
// and their bytes (each with its line feed), and the last entries, up to Entry(Count - 1), follow.
template <typename TEntry>
void ExpectStartAndEnd(const TKeptText& Kept, std::size_t Count, TEntry&& Entry,
                       std::size_t EntryBytes, const std::string& Name) {
  ASSERT_TRUE(Kept.leftOut.has_value()) << Name << ": nothing left out";
  const auto [bytes, lines] = *Kept.leftOut;
  EXPECT_EQ(Kept.head.size() + lines + Kept.tail.size(), Count) << Name;
  EXPECT_EQ(bytes, lines * (EntryBytes + 1)) << Name;
  EXPECT_GE(Kept.head.size() * (EntryBytes + 1), TJUnitReport::kKeptHeadBytes) << Name;
  EXPECT_LE(Kept.tail.size() * (EntryBytes + 1), TJUnitReport::kKeptTailBytes) << Name;
  EXPECT_GT((Kept.tail.size() + 1) * (EntryBytes + 1), TJUnitReport::kKeptTailBytes) << Name;
  for (std::size_t i = 0; i < Kept.head.size(); ++i) {
    ASSERT_EQ(Kept.head[i], Entry(i)) << Name << " line " << i;
  }
  for (std::size_t i = 0; i < Kept.tail.size(); ++i) {
    ASSERT_EQ(Kept.tail[i], Entry(Count - Kept.tail.size() + i)) << Name << " line " << i;
  }
}

// A host that floods 64 MiB during one piece's wait, a --fail-on matching every line: each
// element keeps the start and the end of its text and says what it left out, so that xmllint
// (in Written) reads the report without --huge; memory holds next to none of the flood.
TEST_F(JUnitReportTest, FloodKeepsItsStartAndEndAndNotMemory) {
  constexpr std::size_t kLineBytes = 80;
  constexpr std::size_t kLines = (64u << 20) / kLineBytes;
  TJUnitReport report;
  const std::size_t suite = report.AddSuite("h", "h");
  report.SuiteStarted(suite, kStartedAt, 0);
  report.PieceSent(suite, "AT", 0);

  const std::size_t heapBefore = HeapInUse();
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string line = NumberedLine(i, kLineBytes);
    report.ReplyLine(suite, line);
    report.Failure(suite, "matched '" + line + "'");
  }
  // While the flood's case is still open: its end sets everything aside anyway.
  const std::size_t heapGrowth = HeapInUse() - heapBefore;
  EXPECT_LT(heapGrowth, std::size_t{4} << 20);
  report.PieceSent(suite, "ATI", 10);
  report.ReplyLine(suite, "OK");
  report.SuiteEnded(suite, 20);

  const std::string xml = ReadFileText(Written(report));
  EXPECT_LT(xml.size(), std::size_t{2} << 20);
  ExpectStartAndEnd(
      KeptText(ElementText(xml, "system-out", 0)), kLines,
      [](std::size_t I) { return NumberedLine(I, kLineBytes); }, kLineBytes, "system-out");
  ExpectStartAndEnd(
      KeptText(ElementText(xml, "failure", 0)), kLines,
      [](std::size_t I) { return "matched &apos;" + NumberedLine(I, kLineBytes) + "&apos;"; },
      kLineBytes + 10, "failure");
  EXPECT_EQ(ElementText(xml, "system-out", 1), "OK");
  EXPECT_NE(xml.find("</testsuites>\n"), std::string::npos);
}

// Up to the start and the end together, a case's text is whole: the bound never cuts an
// ordinary run's replies, however many hosts it has.
TEST_F(JUnitReportTest, TextUpToTheBoundIsWhole) {
  constexpr std::size_t kLineBytes = 1023;
  constexpr std::size_t kLines =
      (TJUnitReport::kKeptHeadBytes + TJUnitReport::kKeptTailBytes + 1) / (kLineBytes + 1);
  TJUnitReport report;
  const std::size_t suite = report.AddSuite("h", "h");
  report.SuiteStarted(suite, kStartedAt, 0);
  report.PieceSent(suite, "AT", 0);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kLines; ++i) {
    lines.push_back(NumberedLine(i, kLineBytes));
    report.ReplyLine(suite, lines.back());
  }
  report.SuiteEnded(suite, 10);
  const TKeptText kept = KeptText(ElementText(ReadFileText(Written(report)), "system-out"));
  EXPECT_FALSE(kept.leftOut.has_value());
  EXPECT_TRUE(kept.head == lines) << kept.head.size() << " of " << lines.size() << " lines";
}

// Hosts run side by side: their reply text reaches the spool interleaved, and every case still
// gets exactly its own lines back.
TEST_F(JUnitReportTest, InterleavedHostsKeepTheirOwnLines) {
  constexpr std::size_t kLines = 3000;
  TJUnitReport report;
  const std::size_t a = report.AddSuite("a", "a");
  const std::size_t b = report.AddSuite("b", "b");
  for (std::size_t suite : {a, b}) {
    report.SuiteStarted(suite, kStartedAt, 0);
    report.PieceSent(suite, "AT", 0);
  }
  std::vector<std::string> expected(3);  // a's case, then b's two
  for (std::size_t i = 0; i < kLines; ++i) {
    if (i == kLines / 2) {
      report.PieceSent(b, "ATI", 0);  // b's first case ends while a's goes on
    }
    const std::string lineOfA = "a" + NumberedLine(i, 40);
    const std::string lineOfB = "b" + NumberedLine(i, 30);
    report.ReplyLine(a, lineOfA);
    report.ReplyLine(b, lineOfB);
    for (auto [text, line] : {std::pair{&expected[0], &lineOfA},
                              std::pair{&expected[i < kLines / 2 ? 1 : 2], &lineOfB}}) {
      *text += (text->empty() ? "" : "\n") + *line;
    }
  }
  for (std::size_t suite : {a, b}) {
    report.SuiteEnded(suite, 0);
  }
  const std::string xml = ReadFileText(Written(report));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(ElementText(xml, "system-out", i) == expected[i]) << "case " << i;
  }
}

// A run of 2000 hosts with 20 pieces each, within the 1024 open files many systems start a
// process with: the report needs no file per host.
TEST_F(JUnitReportTest, ManyHosts) {
  constexpr std::size_t kHosts = 2000;
  constexpr std::size_t kPieces = 20;
  rlimit openFiles{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &openFiles), 0);
  rlimit fewer = openFiles;
  fewer.rlim_cur = std::min<rlim_t>(openFiles.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
  TJUnitReport report;
  for (std::size_t host = 0; host < kHosts; ++host) {
    const std::string name =
        "10.0." + std::to_string(host / 256) + "." + std::to_string(host % 256);
    report.AddSuite(name, name);
  }
  for (std::size_t piece = 0; piece < kPieces; ++piece) {
    for (std::size_t host = 0; host < kHosts; ++host) {
      if (piece == 0) {
        report.SuiteStarted(host, kStartedAt, 0);
      }
      report.PieceSent(host, "AT+" + std::to_string(piece), static_cast<std::uint32_t>(piece));
      report.ReplyLine(host, "OK");
    }
  }
  report.Failure(kHosts - 1, "no prompt");
  for (std::size_t host = 0; host < kHosts; ++host) {
    report.SuiteEnded(host, kPieces);
  }
  const std::string path = Written(report);
  ::setrlimit(RLIMIT_NOFILE, &openFiles);
  const std::string dump = Dump(path);
  EXPECT_EQ(dump.substr(0, dump.find('\n')),
            "testsuites name=\"telnet-test-utility\" tests=40000 failures=1 errors=0 time=40.000");
  EXPECT_NE(dump.find("case name=\"AT+19\" classname=\"10.0.7.207\" time=0.001\n"
                      "failure message=\"no prompt\" type=\"failure\" text=\"no prompt\"\n"
                      "out \"OK\"\n"),
            std::string::npos);
}

// The write fails where the folder cannot be written, or when the system stops the file short
// (a full disk): the old report stays as it was, no temporary file is left, the reason is told,
// and the report can still be written elsewhere.
class FailedWrite : public JUnitReportTest {
 protected:
  // Another user's view of the folder: root writes anywhere, so the test drops the file-system
  // rights of this thread for the write.
  struct TAsOtherUser {
    TAsOtherUser() {
      if (::geteuid() == 0) {
        ::setfsuid(65534);
      }
    }
    ~TAsOtherUser() {
      if (::geteuid() == 0) {
        ::setfsuid(0);
      }
    }
  };

  // Most of the report is the host text, which memory keeps: the spool stays far below the
  // file size limit below, and the report far above it.
  void SetUp() override {
    report_.AddSuite(kHost, kHost);
    report_.SuiteStarted(0, kStartedAt, 0);
    report_.PieceSent(0, "AT", 0);
    for (std::size_t i = 0; i < 20; ++i) {
      report_.ReplyLine(0, NumberedLine(i, 60));
    }
    report_.SuiteEnded(0, 5);
    target_ = WriteTestFile(folder_, "report.xml", "the old report\n");
  }

  void ExpectOldReportAlone() {
    EXPECT_EQ(ReadFileText(target_), "the old report\n");
    EXPECT_EQ(
        QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"report.xml"});
  }

  void ExpectWrittenElsewhere() {
    const std::string elsewhere = PathOf("elsewhere.xml");
    ASSERT_TRUE(report_.Write(elsewhere)) << report_.ErrorText();
    ExpectXmllintReads(elsewhere);
    EXPECT_NE(ReadFileText(elsewhere).find(NumberedLine(19, 60) + "</system-out>"),
              std::string::npos);
  }

  static constexpr rlim_t kFileSizeLimit = 4096;
  const std::string kHost = std::string(3 * kFileSizeLimit, 'h');
  TJUnitReport report_;
  std::string target_;
};

TEST_F(FailedWrite, FolderThatCannotBeWritten) {
  ASSERT_EQ(::chmod(folder_.path().toLocal8Bit().constData(), 0555), 0);
  {
    TAsOtherUser otherUser;
    EXPECT_FALSE(report_.Write(target_));
  }
  EXPECT_NE(report_.ErrorText().find("Permission denied"), std::string::npos)
      << report_.ErrorText();
  ExpectOldReportAlone();
  ASSERT_EQ(::chmod(folder_.path().toLocal8Bit().constData(), 0755), 0);
  ExpectWrittenElsewhere();
}

TEST_F(FailedWrite, FileStoppedShort) {
  {
    TFileSizeLimit limit(kFileSizeLimit);
    EXPECT_FALSE(report_.Write(target_));
  }
  EXPECT_NE(report_.ErrorText().find("too large"), std::string::npos) << report_.ErrorText();
  ExpectOldReportAlone();
  ExpectWrittenElsewhere();
}

// The disk filled up while the run went on: reply text the report needs was lost, so there is
// no report rather than one that leaves it out.
TEST_F(FailedWrite, SpoolStoppedShort) {
  {
    TFileSizeLimit limit(kFileSizeLimit);
    for (std::size_t i = 0; i < 1000; ++i) {
      report_.ReplyLine(0, NumberedLine(i, 60));
    }
  }
  EXPECT_FALSE(report_.Write(target_));
  EXPECT_NE(report_.ErrorText().find("too large"), std::string::npos) << report_.ErrorText();
  ExpectOldReportAlone();
}

// What is not a regular file (a FIFO here; /dev/null for a run as root) is never replaced by one.
TEST_F(JUnitReportTest, OnlyARegularFileIsReplaced) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TJUnitReport report;
  report.Error(report.AddSuite("h", "h"), "interrupted");
  EXPECT_FALSE(report.Write(fifo));
  EXPECT_EQ(report.ErrorText(), "not a regular file");
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

}  // namespace
