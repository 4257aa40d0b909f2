#pragma once
// The utility's own binary run to its end, as a test plays the hosts it talks to: the run itself
// (RunProgram, RunUtility), the signals that end it (TSignalCase), a modem on the scripted host
// (TModem), a fixture with a temporary folder, and the transcript's entries read back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"
#include "support/TestFiles.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct TOutcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The environment of a run: the test's own, or one without any display.
inline QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return environment;
}

// Runs Program to its end. Prepare sets the process up before it starts; while it runs, Step is
// called about every millisecond: that is where a test plays the host's part.
inline TOutcome RunProgram(const QString& Program, const std::vector<std::string>& Args,
                           const std::function<void(QProcess&)>& Prepare,
                           const std::function<void(QProcess&)>& Step) {
  QStringList arguments;
  for (const auto& arg : Args) {
    arguments << QString::fromStdString(arg);
  }
  QProcess process;
  process.setProcessEnvironment(WithoutDisplay());
  if (Prepare) {
    Prepare(process);
  }
  process.start(Program, arguments);
  EXPECT_TRUE(process.waitForStarted());
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!process.waitForFinished(1) && Clock::now() < deadline) {
    if (Step) {
      Step(process);
    }
  }
  TOutcome outcome;
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "the program did not end";
  } else if (process.exitStatus() == QProcess::NormalExit) {
    outcome.exitCode = process.exitCode();
  }
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

// Runs the utility to its end, with Step called about every millisecond while it runs.
inline TOutcome RunUtility(const std::vector<std::string>& Args,
                           const std::function<void()>& Step = {},
                           const QProcessEnvironment& Environment = WithoutDisplay()) {
  return RunProgram(
      QStringLiteral(TTU_UTILITY_PATH), Args,
      [&](QProcess& Process) { Process.setProcessEnvironment(Environment); },
      [&](QProcess&) {
        if (Step) {
          Step();
        }
      });
}

// A signal that ends a run, and the exit code that says so.
struct TSignalCase {
  const char* name;
  int signal;
  int exitCode;
};

// A modem on the scripted host: it echoes each command line it receives and answers it, after
// Delay. Step() plays it; call it often.
class TModem {
 public:
  // It talks to the host's next connection.
  explicit TModem(ScriptedHost& Host, milliseconds Delay = milliseconds(0))
      : host_(Host), delay_(Delay), earlierConnections_(Host.ConnectionCount()) {}

  // The answer to a command; "OK" for any other.
  void Answer(const std::string& Command, const std::string& Reply) { answers_[Command] = Reply; }
  // Sent after each answer (a prompt without a line end).
  void SetPrompt(const std::string& Prompt) { prompt_ = Prompt; }
  // Hangs up after the first answer.
  void HangUpAfterFirst() { hangUp_ = true; }
  // Answers nothing at all.
  void Silence() { silent_ = true; }

  void Step() {
    if (silent_ || host_.ConnectionCount() == earlierConnections_) {
      return;
    }
    const std::vector<ScriptedHost::Chunk> chunks = host_.Chunks();
    std::string received;
    for (const auto& chunk : chunks) {
      received += chunk.bytes;
      const std::size_t end = received.find('\n', done_);
      if (end == std::string::npos) {
        continue;
      }
      // A command has arrived whole with this chunk; it is answered Delay after its arrival.
      if (Clock::now() < chunk.time + delay_) {
        return;
      }
      const std::string command = received.substr(done_, end - done_);
      done_ = end + 1;
      const auto answer = answers_.find(command);
      const std::string reply = answer != answers_.end() ? answer->second : "OK";
      sent_.push_back({chunk.time, Clock::now()});
      host_.Send(command + "\r\n" + reply + "\r\n" + prompt_);
      if (hangUp_) {
        host_.CloseGracefully();
        silent_ = true;
      }
      return;
    }
  }

  // For each command answered: when it reached the host, and when the answer was handed over.
  struct TExchange {
    Clock::time_point arrived;
    Clock::time_point answered;
  };
  const std::vector<TExchange>& Exchanges() const { return sent_; }

 private:
  ScriptedHost& host_;
  milliseconds delay_;
  int earlierConnections_;
  std::map<std::string, std::string> answers_;
  std::string prompt_;
  bool hangUp_ = false;
  bool silent_ = false;
  std::size_t done_ = 0;
  std::vector<TExchange> sent_;
};

class BatchFixture : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& Name, const std::string& Content) {
    return WriteTestFile(folder, Name, Content);
  }
  std::string PathOf(const std::string& Name) const {
    return QDir(folder.path()).filePath(QString::fromStdString(Name)).toStdString();
  }
  std::string ReadFile(const std::string& Path) const {
    QFile in(QString::fromStdString(Path));
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
  }
  std::string HostText(const ScriptedHost& Host) const {
    return "127.0.0.1:" + std::to_string(Host.Port());
  }

  QTemporaryDir folder;
};

// The transcript's entries without their time stamps and response times. Every line must be one
// whole entry.
inline std::vector<std::string> TranscriptEntries(const std::string& Text) {
  static const QRegularExpression entry(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ([*<>] .*?)"
                     "(?: \\(\\d+ ms\\))?$"));
  std::vector<std::string> entries;
  for (const QString& line : QString::fromStdString(Text).split('\n', Qt::SkipEmptyParts)) {
    const auto match = entry.match(line);
    EXPECT_TRUE(match.hasMatch()) << "not a whole entry: " << line.toStdString();
    entries.push_back(match.captured(1).toStdString());
  }
  EXPECT_TRUE(Text.empty() || Text.back() == '\n') << "the last entry is cut short";
  return entries;
}
