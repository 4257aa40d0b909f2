// What batch mode takes in, checked before anything starts: options given more than once, the
// hosts files, the host and port texts, the command file (read once, so every host gets the same
// lines), output files that would overwrite an input or each other, and the open files a run needs.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "UtilityRun.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"

namespace {

const std::string kProgram = "telnet-test-utility: ";

// The rows of the table that ends a run of many hosts, each as "HOST|SENT|REPLIES|RESULT".
std::vector<std::string> TableRows(const std::string& Err) {
  static const QRegularExpression row(QStringLiteral("^(.+?) +(\\d+) +(\\d+)  (.+)$"));
  std::vector<std::string> rows;
  bool inTable = false;
  for (const QString& line : QString::fromStdString(Err).split('\n')) {
    if (!inTable) {
      inTable = line.startsWith(QStringLiteral("HOST "));
      continue;
    }
    const auto match = row.match(line);
    if (match.hasMatch()) {
      rows.push_back(
          QStringList{match.captured(1), match.captured(2), match.captured(3), match.captured(4)}
              .join('|')
              .toStdString());
    }
  }
  return rows;
}

class BatchInputTest : public BatchFixture {};

// ---- Options given more than once ----

// Each --hosts adds its file's hosts, in the order the files are given.
TEST_F(BatchInputTest, EveryHostsFileIsPlayedInTurn) {
  ScriptedHost first;
  ScriptedHost second;
  ScriptedHost third;
  const std::string a = WriteFile("a.txt", HostText(first) + "\n" + HostText(second) + "\n");
  const std::string b = WriteFile("b.txt", HostText(third) + "\n");
  const TOutcome outcome = RunUtility({"--batch", "--file", WriteFile("c.txt", "ATZ\n"), "--settle",
                                       "0", "--hosts", a, "--hosts", b});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(TableRows(outcome.err),
            (std::vector<std::string>{HostText(first) + "|1|0|PASS", HostText(second) + "|1|0|PASS",
                                      HostText(third) + "|1|0|PASS"}));
  for (const ScriptedHost* host : {&first, &second, &third}) {
    EXPECT_EQ(host->Received(), "ATZ\n");
  }
}

// An option that takes one value, given twice, would leave one of them silently unused.
TEST_F(BatchInputTest, SingleValueOptionGivenTwiceIsAUsageError) {
  ScriptedHost host;
  const std::string file = WriteFile("c.txt", "ATZ\n");
  const std::vector<std::vector<std::string>> twice = {{"--file", file},
                                                       {"--port", "23"},
                                                       {"--transcript", PathOf("t.log")},
                                                       {"--prompt", "> "},
                                                       {"--timeout", "100"},
                                                       {"--settle", "0"},
                                                       {"--jobs", "2"},
                                                       {"--junit", PathOf("r.xml")},
                                                       {"--output-dir", PathOf("out")},
                                                       {"--shard", "1/1"}};
  for (const std::vector<std::string>& option : twice) {
    std::vector<std::string> args = {"--batch", "--host", HostText(host)};
    if (option[0] != "--file") {
      args.insert(args.end(), {"--file", file});
    }
    args.insert(args.end(), option.begin(), option.end());
    args.insert(args.end(), option.begin(), option.end());
    const TOutcome outcome = RunUtility(args);
    EXPECT_EQ(outcome.exitCode, 64) << option[0];
    EXPECT_EQ(outcome.err, kProgram + option[0] + " given more than once: it takes one value.\n");
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// The window takes the last of each, as it always did.
TEST_F(BatchInputTest, WindowTakesTheLastHostAndFile) {
  ScriptedHost host;
  const RefusingPort refusing;
  QProcess window;
  window.setProcessEnvironment(WithoutDisplay());
  window.start(QStringLiteral(TTU_UTILITY_PATH),
               {"-platform", "offscreen", "--host",
                QString::fromStdString("127.0.0.1:" + refusing.PortText()), "--host",
                QString::fromStdString(HostText(host)), "--file",
                QString::fromStdString(WriteFile("first.txt", "ATZ\n")), "--file",
                QString::fromStdString(WriteFile("second.txt", "ATI\n")), "--run"});
  ASSERT_TRUE(window.waitForStarted());
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (host.Received() != "ATI\n" && Clock::now() < deadline) {
    window.waitForFinished(10);
  }
  EXPECT_EQ(host.Received(), "ATI\n") << window.readAllStandardError().toStdString();
  window.kill();
  window.waitForFinished();
}

// ---- The hosts file ----

// A file saved with old Mac line ends (a carriage return alone) lists one host a line, and its
// lines are counted as such.
TEST_F(BatchInputTest, CarriageReturnAloneEndsAHostsFileLine) {
  ScriptedHost first;
  ScriptedHost second;
  const std::string file = WriteFile("c.txt", "ATZ\n");
  const TOutcome played = RunUtility(
      {"--batch", "--file", file, "--settle", "0", "--hosts",
       WriteFile("mac.txt", "# bench\r" + HostText(first) + "\r" + HostText(second) + "\r")});
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(TableRows(played.err), (std::vector<std::string>{HostText(first) + "|1|0|PASS",
                                                             HostText(second) + "|1|0|PASS"}));
  const std::string faulty = WriteFile("faulty.txt", HostText(first) + "\r\rmodem lan\r");
  const TOutcome refused = RunUtility({"--batch", "--file", file, "--hosts", faulty});
  EXPECT_EQ(refused.exitCode, 65);
  EXPECT_EQ(refused.err, kProgram + faulty +
                             ":3: 'lan' after the host is not NAME=VALUE (a name is a letter or "
                             "'_', then letters, digits or '_')\n");
  EXPECT_EQ(first.ConnectionCount(), 1);
}

// ---- Host and port texts ----

// A port the socket could not connect to, --port's, --host's or a hosts-file line's, is refused
// before anything starts, a service name too (the rules themselves, and the texts with no host or
// no port, are HostTextRulesTest's: such a text let through here would go to the resolver).
TEST_F(BatchInputTest, PortThatNamesNoServiceIsRefusedBeforeTheStart) {
  ScriptedHost host;
  const std::string file = WriteFile("c.txt", "ATZ\n");
  const std::string hosts = WriteFile("h.txt", HostText(host) + "\n127.0.0.1:nosuchservice\n");
  const std::string expected = ": a service name or a number from 1 to 65535 expected.\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {{{"--host", "127.0.0.1", "--port", "nosuchservice"},
                64,
                "Invalid value 'nosuchservice' for --port" + expected},
               {{"--host", "127.0.0.1:+2401"}, 64, "Invalid port '+2401' in --host" + expected},
               {{"--hosts", hosts}, 65, hosts + ":2: invalid port 'nosuchservice'" + expected}};
  for (const auto& row : cases) {
    std::vector<std::string> args = {"--batch", "--file", file};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const TOutcome outcome = RunUtility(args);
    EXPECT_EQ(outcome.exitCode, row.exitCode) << row.args[1];
    EXPECT_EQ(outcome.err, kProgram + row.err);
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// ---- The command file ----

// The file is read once, at the start: edited while the first host plays it, it still reaches the
// next host as it was.
TEST_F(BatchInputTest, EveryHostGetsTheLinesTheRunStartedWith) {
  ScriptedHost first;
  ScriptedHost second;
  const std::string file = WriteFile("c.txt", "ATZ\nATI\n");
  bool edited = false;
  const TOutcome outcome = RunUtility({"--batch", "--file", file, "--settle", "0", "--jobs", "1",
                                       "--host", HostText(first), "--host", HostText(second)},
                                      [&] {
                                        if (!edited && first.ConnectionCount() == 1) {
                                          edited = true;
                                          WriteFile("c.txt", "ATH\n");
                                        }
                                      });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_TRUE(edited);
  EXPECT_EQ(first.Received(), "ATZ\nATI\n");
  EXPECT_EQ(second.Received(), "ATZ\nATI\n");
}

// A file with nothing to send would pass every host that answers: it is refused before anything
// connects, with one host or many.
TEST_F(BatchInputTest, CommandFileWithNoLineToSendIsADataError) {
  ScriptedHost host;
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"empty", ""},
               {"carriage returns only", "\r\r"},
               {"Ctrl-Z first", std::string("\x1a") + "ATZ\n"}};
  for (const auto& row : cases) {
    const std::string file = WriteFile("c.txt", row.content);
    for (const std::vector<std::string>& hosts :
         {std::vector<std::string>{"--host", HostText(host)},
          std::vector<std::string>{"--host", HostText(host), "--host", HostText(host)}}) {
      std::vector<std::string> args = {"--batch", "--file", file};
      args.insert(args.end(), hosts.begin(), hosts.end());
      const TOutcome outcome = RunUtility(args);
      EXPECT_EQ(outcome.exitCode, 65) << row.name;
      EXPECT_EQ(outcome.err, kProgram + "the command file '" + file + "' has no line to send\n");
      EXPECT_EQ(outcome.out, "");
    }
  }
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// ---- Output files ----

struct TClashCase {
  const char* name;
  std::vector<std::string> args;  // besides --batch; "{host}" is the host, "{name}" its file name
  std::string err;                // "{dir}" stands for the test's folder
};

class OutputFileClashTest : public BatchInputTest,
                            public ::testing::WithParamInterface<TClashCase> {};

// No output may be an input or another output: refused before anything starts, and every file
// the run would have read is as it was.
TEST_P(OutputFileClashTest, IsAUsageErrorWithNothingTouched) {
  ScriptedHost host;
  const std::string dir = folder.path().toStdString();
  const std::string name = "127.0.0.1_" + std::to_string(host.Port());
  const auto filled = [&](std::string Text) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{host}", HostText(host)},
                                      {"{name}", name},
                                      {"{dir}", dir}}) {
      for (std::size_t at; (at = Text.find(mark)) != std::string::npos;) {
        Text.replace(at, mark.size(), value);
      }
    }
    return Text;
  };
  const std::string hostsText = HostText(host) + "\n";
  WriteFile("hosts.txt", hostsText);
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
  WriteFile("c.txt", "ATZ\n");
  WriteFile("out/" + name + ".log", "ATZ\n");
  ASSERT_EQ(::symlink("out", PathOf("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.xml", PathOf("dangling").c_str()), 0);
  std::vector<std::string> args = {"--batch"};
  for (const std::string& arg : GetParam().args) {
    args.push_back(filled(arg));
  }
  const TOutcome outcome = RunUtility(args);
  EXPECT_EQ(outcome.exitCode, 64);
  EXPECT_EQ(outcome.err, kProgram + filled(GetParam().err) + "\n");
  EXPECT_EQ(host.ConnectionCount(), 0);
  EXPECT_EQ(ReadFile(PathOf("hosts.txt")), hostsText);
  EXPECT_EQ(ReadFile(PathOf("c.txt")), "ATZ\n");
  EXPECT_EQ(ReadFile(PathOf("out/" + name + ".log")), "ATZ\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileClashTest,
    ::testing::Values(
        TClashCase{
            "ReportIsTheHostsFile",
            {"--file", "{dir}/c.txt", "--hosts", "{dir}/hosts.txt", "--junit", "{dir}/hosts.txt"},
            "the JUnit report '{dir}/hosts.txt' is the hosts file '{dir}/hosts.txt'"},
        // Through the folder's link: the same file by device and inode.
        TClashCase{"TranscriptIsTheHostsFile",
                   {"--file", "{dir}/c.txt", "--host", "{host}", "--hosts", "{dir}/hosts.txt",
                    "--transcript", "{dir}/link/../hosts.txt"},
                   "the transcript '{dir}/link/../hosts.txt' is the hosts file '{dir}/hosts.txt'"},
        TClashCase{
            "ReplyFileIsTheCommandFile",
            {"--file", "{dir}/out/{name}.log", "--host", "{host}", "--output-dir", "{dir}/out"},
            "the reply file '{dir}/out/{name}.log' is the command file "
            "'{dir}/out/{name}.log'"},
        // Neither is there yet: both names would make the same new file.
        TClashCase{"HostsTranscriptIsTheTranscript",
                   {"--file", "{dir}/c.txt", "--host", "{host}", "--transcript",
                    "{dir}/link/{name}.transcript", "--output-dir", "{dir}/out"},
                   "the host's transcript '{dir}/out/{name}.transcript' is the transcript "
                   "'{dir}/link/{name}.transcript'"},
        TClashCase{"ReportIsTheTranscriptStillToBeMade",
                   {"--file", "{dir}/c.txt", "--host", "{host}", "--transcript", "{dir}/dangling",
                    "--junit", "{dir}/out/../nowhere.xml"},
                   "the JUnit report '{dir}/out/../nowhere.xml' is the transcript "
                   "'{dir}/dangling'"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// A link planted where a host's file goes in --output-dir is never followed: not to a file it
// would overwrite, nor to one it would make. One of many hosts is played and fails for it; a
// single host stops before anything is sent.
TEST_F(BatchInputTest, OutputDirNeverWritesThroughALink) {
  ScriptedHost first;
  ScriptedHost second;
  const std::string dir = PathOf("out");
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
  const std::string victim = WriteFile("victim.txt", "precious\n");
  const std::string log = dir + "/127.0.0.1_" + std::to_string(first.Port()) + ".log";
  const std::string transcript =
      dir + "/127.0.0.1_" + std::to_string(second.Port()) + ".transcript";
  ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("made.txt").c_str(), transcript.c_str()), 0);
  const std::string file = WriteFile("c.txt", "ATZ\n");
  const TOutcome many =
      RunUtility({"--batch", "--file", file, "--settle", "0", "--output-dir", dir, "--transcript",
                  PathOf("run.log"), "--host", HostText(first), "--host", HostText(second)});
  EXPECT_EQ(many.exitCode, 74) << many.err;
  const std::string refused = ": a symbolic link, which is not followed\n";
  EXPECT_NE(many.err.find(HostText(first) + ": cannot write '" + log + "'" + refused),
            std::string::npos)
      << many.err;
  EXPECT_NE(many.err.find(HostText(second) + ": cannot open the transcript '" + transcript +
                          "' for appending" + refused),
            std::string::npos)
      << many.err;
  EXPECT_EQ(first.Received(), "ATZ\n");
  EXPECT_EQ(second.Received(), "ATZ\n");

  const TOutcome one =
      RunUtility({"--batch", "--file", file, "--output-dir", dir, "--host", HostText(first)});
  EXPECT_EQ(one.exitCode, 73);
  EXPECT_EQ(one.err, kProgram + "cannot write '" + log + "'" + refused);
  EXPECT_EQ(first.ConnectionCount(), 1);
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("made.txt"))));
}

// ---- Open files ----

// With a hard limit too low for even one host, every host would fail on some lookup's error: the
// run says so before anything starts.
TEST_F(BatchInputTest, TooFewOpenFilesForOneHostIsRefusedAtTheStart) {
  ScriptedHost host;
  const TOutcome outcome =
      RunProgram(QStringLiteral("/bin/sh"),
                 {"-c", "ulimit -n 20 && exec \"$0\" \"$@\"", TTU_UTILITY_PATH, "--batch", "--file",
                  WriteFile("c.txt", "ATZ\n"), "--host", HostText(host), "--host", HostText(host),
                  "--transcript", PathOf("run.log")},
                 {}, {});
  EXPECT_EQ(outcome.exitCode, 73);
  EXPECT_EQ(outcome.err, kProgram +
                             "too few open files for even one host: the system allows 20, a host "
                             "needs 66 (ulimit -n)\n");
  EXPECT_EQ(host.ConnectionCount(), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("run.log"))));
}

}  // namespace
