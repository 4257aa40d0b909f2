// The test window on the offscreen platform: start-up state, Open, RUN against a scripted host
// that records what it receives and when, and the reply log.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Beep.h"
#include "Forms.h"
#include "Options.h"
#include "Unit1.h"
#include "support/ControlProbe.h"
#include "support/DialogDriver.h"
#include "support/EventLoopWait.h"
#include "support/FileSizeLimit.h"
#include "support/ListenSocket.h"
#include "support/RefusingPort.h"
#include "support/RunPace.h"
#include "support/ScriptedHost.h"
#include "support/StderrCapture.h"
#include "support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs Act once, from the event loop, as soon as Pred holds (checked every millisecond while
// events are handled). A run handles events only in its waits, so a step keyed to what the host
// has received lands in the pause after that send; a fixed delay could land in another step of
// the run on a busy machine.
class TWhen {
 public:
  TWhen(std::function<bool()> Pred, std::function<void()> Act) {
    poll_.callOnTimeout([this, Pred = std::move(Pred), Act = std::move(Act)] {
      if (Pred()) {
        poll_.stop();  // before Act, which may handle events itself
        Act();
      }
    });
    poll_.start(1);
  }

 private:
  QTimer poll_;
};

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBeepHook([](unsigned) {});  // the session's beeps are not what these tests hear
    app = std::make_unique<TApplication>();
    app->SetErrorDisplayHook([this](const std::string& Message) { errors.push_back(Message); });
    app->CreateForm(Form1);
    form = Form1;
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form)));
  }

  void TearDown() override {
    app.reset();
    Form1 = nullptr;
    SetBeepHook(nullptr);
  }

  // Points the window at the scripted host: its address in the Modem IP field, its port in place
  // of the telnet port.
  void UseHost(const ScriptedHost& Host) {
    form->Edit_IP->SetText("127.0.0.1");
    form->TnEmulVT1->SetPort(std::to_string(Host.Port()));
  }

  std::string WriteFile(const std::string& Name, const std::string& Content) {
    return WriteTestFile(folder, Name, Content);
  }

  // Chooses the command file through the Open button and the real dialog.
  void ChooseCommandFile(const std::string& Path) {
    ConfirmInDialog(Path);
    form->Button_File->Click();
    ASSERT_EQ(form->CommandFilePath(), Path);
    // A window manager gives the activation back to the window when the dialog closes; the
    // offscreen platform has none.
    WidgetOf(*form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form)));
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const auto& log = form->RichEdit1->Lines();
    for (std::int32_t i = 0; i < log.Count(); ++i) {
      lines.push_back(log.Strings(i));
    }
    return lines;
  }

  // Delivers bytes to the reply log as the session component would.
  void Receive(const std::string& Block) {
    std::int32_t len = static_cast<std::int32_t>(Block.size());
    form->TnEmulVT1DataAvailable(form->TnEmulVT1, Block.data(), len);
  }

 public:
  // For the cases of a table: a command file of Content chosen, the window pointed at Host and
  // Port.
  void ChooseFile(const std::string& Content) {
    ChooseCommandFile(WriteFile("commands.txt", Content));
  }
  void PointAt(const std::string& Host, const std::string& Port) {
    form->Edit_IP->SetText(Host);
    form->TnEmulVT1->SetPort(Port);
  }

  QTemporaryDir folder;
  std::unique_ptr<TApplication> app;
  TForm1* form = nullptr;
  std::vector<std::string> errors;
  std::unique_ptr<TWhen> duringRun;  // what a case does during its run
};

// ---- Start-up and Open ----

TEST_F(WindowFixture, StartsAsDefined) {
  EXPECT_EQ(form->Caption(), "Dulo Solmar Telnet Test Utility");
  EXPECT_EQ(form->Edit_IP->Text(), "192.168.1.1");
  EXPECT_EQ(form->Edit_File->Text(), "");
  EXPECT_TRUE(form->Edit_File->ReadOnly());
  EXPECT_EQ(form->RichEdit1->Lines().Count(), 0);
  EXPECT_EQ(form->CommandFilePath(), "");
  EXPECT_EQ(form->Label1->Caption(), "Modem IP ");
  EXPECT_EQ(form->Label2->Caption(), "Command File");
  EXPECT_EQ(form->Button_File->Caption(), "Open");
  EXPECT_EQ(form->Button_Run->Caption(), "RUN");
  EXPECT_TRUE(form->Edit_IP->Focused());
  EXPECT_EQ(form->TnEmulVT1->Port(), "telnet");
  EXPECT_EQ(form->TnEmulVT1->HostName(), "192.168.1.1");

  // The session component lies wholly under the reply log, which covers it.
  QWidget* log = WidgetOf(*form->RichEdit1);
  QWidget* terminal = WidgetOf(*form->TnEmulVT1);
  EXPECT_TRUE(log->geometry().contains(terminal->geometry()));
  EXPECT_EQ(terminal->size(), QSize(33, 33));
  const QWidgetList stack = WidgetOf(*form)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  EXPECT_GT(stack.indexOf(log), stack.indexOf(terminal)) << "the log must be drawn over it";

  // Tab moves through the fields and buttons, never into the hidden terminal.
  std::vector<TWinControl*> visited;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(form->ActiveControl());
  }
  EXPECT_EQ(visited, (std::vector<TWinControl*>{form->RichEdit1, form->Edit_File, form->Button_File,
                                                form->Button_Run, form->Edit_IP}));
}

TEST_F(WindowFixture, ResizingLeavesEveryControlInPlace) {
  const std::vector<TControl*> controls = {form->Label1,      form->Label2,    form->TnEmulVT1,
                                           form->Edit_IP,     form->RichEdit1, form->Edit_File,
                                           form->Button_File, form->Button_Run};
  std::vector<QRect> before;
  for (TControl* control : controls) {
    before.push_back(WidgetOf(*control)->geometry());
  }
  EXPECT_EQ(before[4], QRect(8, 96, 409, 161));  // the reply log as designed
  WidgetOf(*form)->resize(900, 700);
  QApplication::processEvents();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(WidgetOf(*controls[i])->geometry(), before[i]) << i;
  }
}

TEST_F(WindowFixture, OpenConfirmedThenCancelledKeepsTheChoice) {
  const std::string path = WriteFile("commands.txt", "AT\r\n");
  ChooseCommandFile(path);
  EXPECT_EQ(form->Edit_File->Text(), path);

  CancelDialog();
  form->Button_File->Click();
  EXPECT_EQ(form->Edit_File->Text(), path);
  EXPECT_EQ(form->CommandFilePath(), path);
}

TEST_F(WindowFixture, OpenAcceptsANameThatDoesNotExistAndRunSendsNothing) {
  ScriptedHost host;
  UseHost(host);
  const std::string path = QDir(folder.path()).filePath("later.txt").toStdString();
  ChooseCommandFile(path);
  form->Button_Run->Click();
  EXPECT_TRUE(form->TnEmulVT1->IsConnected()) << "the run must get as far as opening the file";
  EXPECT_EQ(host.Received(), "");
  EXPECT_TRUE(errors.empty());
}

// A path with characters outside ASCII is shown and opened as the file system spells it.
TEST_F(WindowFixture, CommandFileWithNonAsciiNameIsShownAndPlayed) {
  ScriptedHost host;
  UseHost(host);
  const std::string path = WriteFile("befehle-\xC3\xBC-\xE6\xB5\x8B.txt", "AT\r\n");
  ChooseCommandFile(path);
  EXPECT_EQ(form->Edit_File->Text(), path);
  form->Button_Run->Click();
  EXPECT_EQ(host.Received(), "AT\n");
}

// ---- RUN ----

TEST_F(WindowFixture, RunPlaysTheFileLineByLineAtItsPace) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("two.txt", "ATI3\r\nAT&V\r\n"));

  const Clock::time_point clicked = Clock::now();
  form->Button_Run->Click();
  const Clock::time_point ended = Clock::now();

  const std::vector<TPiece> pieces = Pieces(host);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].bytes, "ATI3\n");
  EXPECT_EQ(pieces[1].bytes, "AT&V\n");
  // Each wait lasts at least its time. The pieces carry the kernel's arrival stamps, which a busy
  // machine cannot make early; how closely the pace is kept is measured by bench_run.
  EXPECT_GE(pieces[0].time - clicked, kConnectWait - kTick);
  EXPECT_GE(pieces[1].time - pieces[0].time, kLinePause - kTick);
  EXPECT_GE(ended - pieces[1].time, kLinePause - kTick);
  EXPECT_TRUE(form->TnEmulVT1->IsConnected()) << "the session stays open after the run";
  EXPECT_TRUE(errors.empty());
}

struct TCommandFileCase {
  const char* name;
  std::string content;
  std::vector<std::string> sends;  // each send, as the host receives it
};

class CommandFileTest : public WindowFixture,
                        public ::testing::WithParamInterface<TCommandFileCase> {};

TEST_P(CommandFileTest, HostReceives) {
  const TCommandFileCase& row = GetParam();
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", row.content));
  form->Button_Run->Click();
  EXPECT_EQ(PieceTexts(host), row.sends);
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFileTest,
    ::testing::Values(
        TCommandFileCase{"LastLineWithoutLf", "AT\nATZ", {"AT\n", "ATZ"}},
        TCommandFileCase{"CrOnlyEndingsRunOn", "AT\rATZ\r", {"ATATZ"}},
        TCommandFileCase{"CtrlZInsideALine", "AT\nAT\x1aZ\nATH\n", {"AT\n", "AT"}},
        TCommandFileCase{
            "LongLineInThreeSends",
            std::string(2500, 'x') + "\r\n",
            {std::string(1023, 'x'), std::string(1023, 'x'), std::string(454, 'x') + "\n"}},
        TCommandFileCase{"EmptyFile", "", {}},
        TCommandFileCase{"EmptyLine", "\r\nAT\r\n", {"\n", "AT\n"}},
        // A zero byte goes out like any other byte, with the rest of its line.
        TCommandFileCase{"ZeroByte", std::string("A\0B\r\n", 5), {std::string("A\0B\n", 4)}},
        TCommandFileCase{"ByteValuesUnchanged", "\xff\xfe\x01\t\n", {"\xff\xfe\x01\t\n"}}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(WindowFixture, NoSessionAfterTheWaitSendsNothingSilently) {
  const RefusingPort refusing;
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Edit_IP->SetText("127.0.0.1");
  form->TnEmulVT1->SetPort(refusing.PortText());
  form->Button_Run->Click();
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(form->TnEmulVT1->IsConnected());

  // An empty Modem IP with no session open: no connection, the run ends after its wait.
  form->Edit_IP->SetText("");
  form->Button_Run->Click();
  EXPECT_TRUE(errors.empty());
}

// A host that is slow to answer: a listener whose accept queue is full makes the kernel drop our
// connection request, and the connection completes only when the request is retried (after about
// a second), once the queue has room again.
class SlowListener {
 public:
  SlowListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener_.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The one connection a queue of length 0 takes: from now on the queue is full.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~SlowListener() {
    for (int fd : {filler_, queued_, accepted_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  std::uint16_t Port() const { return listener_.Port(); }
  // Takes the filler off the queue, so that the next try of a waiting connection gets in.
  void MakeRoom() { queued_ = ::accept(listener_.Fd(), nullptr, nullptr); }
  // Accepts the waiting connection (blocking) and sends it Bytes.
  void AcceptAndSend(const std::string& Bytes) {
    accepted_ = ::accept(listener_.Fd(), nullptr, nullptr);
    ::send(accepted_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
  }
  // What the accepted connection has received so far.
  std::string Received() const {
    char buffer[256];
    const ssize_t n = ::recv(accepted_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  TListenSocket listener_{{.Backlog = 0}};
  int filler_ = -1;
  int queued_ = -1;
  int accepted_ = -1;
};

TEST_F(WindowFixture, SlowHostGetsNothingButItsLaterRepliesReachTheLog) {
  SlowListener host;
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Edit_IP->SetText("127.0.0.1");
  form->TnEmulVT1->SetPort(std::to_string(host.Port()));
  form->Button_Run->Click();
  EXPECT_FALSE(form->TnEmulVT1->IsConnected()) << "the run ended after its 300 ms wait";
  EXPECT_TRUE(errors.empty());

  // The attempt goes on after the run and completes on the kernel's next try.
  host.MakeRoom();
  ASSERT_TRUE(WaitUntil([&] { return form->TnEmulVT1->IsConnected(); }, 10000));
  host.AcceptAndSend("late reply\r\n");
  ASSERT_TRUE(WaitUntil([&] { return LogLines() == std::vector<std::string>{"late reply"}; }));
  EXPECT_EQ(host.Received(), "") << "nothing of the command file is sent";
}

TEST_F(WindowFixture, EmptyModemIpPlaysOverTheSessionStillOpen) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Button_Run->Click();
  form->Edit_IP->SetText("");
  form->Button_Run->Click();
  EXPECT_EQ(host.ConnectionCount(), 1);
  EXPECT_EQ(host.Received(), "AT\nAT\n");
}

TEST_F(WindowFixture, UnresolvableModemIpGoesToTheErrorDisplay) {
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Edit_IP->SetText("no.such.host.invalid");
  form->Button_Run->Click();
  EXPECT_EQ(errors,
            (std::vector<std::string>{"connect: WSocketResolveHost: Cannot convert host address "
                                      "'no.such.host.invalid', Error #11001."}));
}

// The number of open descriptors that refer to Path.
int OpenHandlesOf(const std::string& Path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == Path) {
      ++count;
    }
  }
  return count;
}

TEST_F(WindowFixture, HostClosingDuringTheRunEndsItWithTheSocketError) {
  ScriptedHost host;
  UseHost(host);
  const std::string path = WriteFile("commands.txt", "one\r\ntwo\r\nthree\r\n");
  ChooseCommandFile(path);
  int handlesDuringRun = -1;
  // Once the first line is in, the host hangs up, and the session is gone before the next send.
  const TWhen hangUp([&] { return host.Received() == "one\n"; },
                     [&] {
                       handlesDuringRun = OpenHandlesOf(path);
                       host.CloseGracefully();
                       EXPECT_TRUE(WaitUntil([&] { return !form->TnEmulVT1->IsConnected(); }));
                     });
  form->Button_Run->Click();
  EXPECT_EQ(host.Received(), "one\n");
  EXPECT_EQ(errors, (std::vector<std::string>{"Error 10057 in function Send\r\n"
                                              "Socket is not connected."}));
  EXPECT_EQ(handlesDuringRun, 1);
  EXPECT_EQ(OpenHandlesOf(path), 0) << "the command file must be closed";
}

TEST_F(WindowFixture, SecondRunDuringTheFirstReplacesTheSessionAndPlaysFirst) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "one\r\ntwo\r\n"));
  // During the first run's pause after "one", RUN is pressed again.
  const TWhen again([&] { return host.Received() == "one\n"; }, [&] { form->Button_Run->Click(); });
  form->Button_Run->Click();
  EXPECT_EQ(host.ConnectionCount(), 2);
  // The second connection gets the whole file from the second run, then the first run's
  // remaining line.
  EXPECT_EQ(PieceTexts(host), (std::vector<std::string>{"one\n", "two\n", "two\n"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFixture, RepliesArriveInTheLogDuringTheRun) {
  ScriptedHost host;
  UseHost(host);
  host.SetOnConnect("\xff\xfb\x01\xff\xfb\x03Modem ready\r\n");
  ChooseCommandFile(WriteFile("commands.txt", "ATI3\r\n"));
  // The modem echoes the command and answers as soon as it has it, within the run's last pause.
  const TWhen answer([&] { return host.Received().ends_with("ATI3\n"); },
                     [&] { host.Send("ATI3\r\nV.92 56K\r\nOK\r\n"); });
  form->Button_Run->Click();
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Modem ready", "ATI3", "V.92 56K", "OK"}));
  EXPECT_TRUE(form->RichEdit1->Focused()) << "each line takes the focus to the log";
  // The host's negotiation was answered.
  EXPECT_EQ(host.Received().substr(0, 6), "\xff\xfd\x01\xff\xfd\x03");
}

// ---- The reply log's bound ----

TEST_F(WindowFixture, LogKeepsAtMost1025Lines) {
  std::string block;
  for (int i = 1; i <= 1025; ++i) {
    block += "line " + std::to_string(i) + "\r\n";
  }
  Receive(block);
  EXPECT_EQ(form->RichEdit1->Lines().Count(), 1025);
  Receive("line 1026\r\n");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1025u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 1026");
}

// Closing the window during a run: no further line goes out (the pause in progress ends at
// once), the session is closed, and the program ends.
TEST_F(WindowFixture, ClosingTheWindowDuringARunStopsItAndClosesTheSession) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "one\r\ntwo\r\nthree\r\n"));
  Clock::time_point closed;
  const TWhen closeWindow([&] { return host.Received() == "one\n"; },
                          [&] {
                            closed = Clock::now();
                            WidgetOf(*form)->close();
                          });
  QTimer::singleShot(0, [&] { form->Button_Run->Click(); });
  app->Run();  // returns once the run has stopped and control is back in its loop
  EXPECT_LT(Clock::now() - closed, kLinePause / 2) << "the pause must end at once";
  EXPECT_TRUE(app->Terminated());
  EXPECT_FALSE(form->TnEmulVT1->IsConnected());
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
  EXPECT_EQ(host.Received(), "one\n");
}

// ---- Keyboard focus ----

// Replies take the focus from the hidden terminal, but not from Modem IP, where the operator may
// be typing the next address.
TEST_F(WindowFixture, RepliesLeaveTheFocusInModemIp) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\nATI\r\n"));
  std::vector<bool> logFocused;
  const TWhen first([&] { return host.Received() == "AT\n"; },
                    [&] {
                      // From the hidden terminal the first reply moves the focus to the log.
                      host.Send("OK\r\n");
                      EXPECT_TRUE(WaitUntil([&] { return LogLines().size() == 1; }));
                      logFocused.push_back(form->RichEdit1->Focused());
                      form->Edit_IP->SetFocus();
                    });
  const TWhen second([&] { return host.Received() == "AT\nATI\n"; },
                     [&] {
                       host.Send("OK\r\n");
                       EXPECT_TRUE(WaitUntil([&] { return LogLines().size() == 2; }));
                       logFocused.push_back(form->RichEdit1->Focused());
                     });
  form->Button_Run->Click();
  EXPECT_EQ(logFocused, (std::vector<bool>{true, false}));
  EXPECT_TRUE(form->Edit_IP->Focused());
}

// ---- The command line's additions ----

// A port in Modem IP is for that connection only; a text without one uses the component's port.
TEST_F(WindowFixture, ModemIpMayNameThePort) {
  ScriptedHost host;
  ScriptedHost host6("::1");
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Edit_IP->SetText("127.0.0.1:" + std::to_string(host.Port()));
  form->Button_Run->Click();
  EXPECT_EQ(host.Received(), "AT\n");
  EXPECT_EQ(form->TnEmulVT1->Port(), "telnet") << "the component keeps its own port";
  if (host6.Listening()) {
    form->Edit_IP->SetText("[::1]:" + std::to_string(host6.Port()));
    form->Button_Run->Click();
    EXPECT_EQ(host6.Received(), "AT\n");
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFixture, OptionsPresetTheFieldsAndKeepATranscript) {
  ScriptedHost host;
  host.SetOnConnect("ready\r\n");
  TOptions options;
  options.host = "127.0.0.1:" + std::to_string(host.Port());
  options.file = WriteFile("commands.txt", "AT\r\n");
  options.transcript = QDir(folder.path()).filePath("run.log").toStdString();
  form->UseOptions(options);
  EXPECT_EQ(form->Edit_IP->Text(), *options.host);
  EXPECT_EQ(form->Edit_File->Text(), *options.file);
  form->Button_Run->Click();
  EXPECT_EQ(host.Received(), "AT\n");
  QFile transcript(QString::fromStdString(options.transcript));
  ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
  QStringList markers;
  for (const QByteArray& entry : transcript.readAll().split('\n')) {
    if (!entry.isEmpty()) {
      markers << QString::fromLatin1(entry.mid(24));  // past the time stamp
    }
  }
  EXPECT_EQ(markers, (QStringList{"* connecting to 127.0.0.1 (127.0.0.1) port " +
                                      QString::number(host.Port()),
                                  "* connected", "< ready", "> AT"}));
}

TEST_F(WindowFixture, TranscriptThatCannotBeOpenedStopsRunBeforeAnythingIsSent) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  TOptions options;
  options.transcript = "/nonexistent/folder/run.log";
  form->UseOptions(options);
  form->Button_Run->Click();
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "Cannot open the transcript '/nonexistent/folder/run.log' for appending."}));
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// ---- Modem IP texts the socket refuses ----

// A port that is no port, or a host text holding a control byte: the socket's own error, before
// anything is looked up or connected; the transcript keeps the error on one line.
struct TRefusedModemIp {
  const char* name;
  std::string modemIp;
  std::string error;  // as the error display shows it
  std::string entry;  // the transcript's entry, past its time stamp
};

class RefusedModemIpTest : public WindowFixture,
                           public ::testing::WithParamInterface<TRefusedModemIp> {};

TEST_P(RefusedModemIpTest, GoesToTheErrorDisplayAndOneTranscriptEntry) {
  const TRefusedModemIp& row = GetParam();
  TOptions options;
  options.host = row.modemIp;
  options.file = WriteFile("commands.txt", "AT\r\n");
  options.transcript = QDir(folder.path()).filePath("run.log").toStdString();
  form->UseOptions(options);
  ASSERT_EQ(form->Edit_IP->Text(), row.modemIp);
  form->Button_Run->Click();
  EXPECT_EQ(errors, std::vector<std::string>{row.error});
  QFile transcript(QString::fromStdString(options.transcript));
  ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
  const QList<QByteArray> entries = transcript.readAll().split('\n');
  ASSERT_EQ(entries.size(), 2) << "one entry and the end of its line";
  EXPECT_EQ(entries[0].mid(24).toStdString(), row.entry);
}

std::string PortError(const std::string& Port) {
  return "connect: WSocketResolvePort: Cannot convert port '" + Port + "', Error #11004";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedModemIpTest,
    ::testing::Values(
        TRefusedModemIp{"PortPastTheLast", "127.0.0.1:89226", PortError("89226") + ".",
                        "* error " + PortError("89226")},
        TRefusedModemIp{"PortZero", "127.0.0.1:0", PortError("0") + ".",
                        "* error " + PortError("0")},
        TRefusedModemIp{"PortWithTrailingText", "127.0.0.1:23691junk", PortError("23691junk") + ".",
                        "* error " + PortError("23691junk")},
        TRefusedModemIp{
            "HostWithNewline", "127.0.0.1\n2024-01-01T00:00:00.000 * connected",
            "connect: WSocketResolveHost: '127.0.0.1\n2024-01-01T00:00:00.000 * connected' "
            "Invalid Hostname.",
            "* error connect: WSocketResolveHost: '127.0.0.1\\n2024-01-01T00:00:00.000 * "
            "connected' Invalid Hostname."}),
    [](const auto& Info) { return std::string(Info.param.name); });

// ---- Additions that live where the window had nothing ----

// Chooses the entry Caption of the log's context menu, opened at the middle of the log.
void ChooseFromLogMenu(TRichEdit& Log, const QString& Caption) {
  auto* view = WidgetOf<QPlainTextEdit>(Log);
  ASSERT_NE(view, nullptr);
  QTimer::singleShot(10, [Caption] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == Caption) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return;
      }
    }
    menu->close();
    ADD_FAILURE() << "no entry " << Caption.toStdString();
  });
  const QPoint at = view->viewport()->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &event);
}

TEST_F(WindowFixture, LogMenuSavesTheLinesAndClearsTheLog) {
  Receive(
      "OK\r\n\x07"
      "ATI3 \xff\r\n\r\npartial");
  const std::string path = QDir(folder.path()).filePath("log.txt").toStdString();
  ConfirmInDialog(path);
  ChooseFromLogMenu(*form->RichEdit1, QString::fromUtf8("Save Log As\u2026"));
  QFile saved(QString::fromStdString(path));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), "OK\n ATI3  \n\n");

  ChooseFromLogMenu(*form->RichEdit1, "Clear Log");
  EXPECT_EQ(form->RichEdit1->Lines().Count(), 0);
  EXPECT_TRUE(WaitUntil(
      [&] { return WidgetOf<QPlainTextEdit>(*form->RichEdit1)->toPlainText().isEmpty(); }));
  // The line the host has not ended yet was never in the log; it comes when it ends.
  Receive("\r\n");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"partial"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFixture, SavingTheLogWhereNoFileCanBeWrittenGoesToTheErrorDisplay) {
  Receive("OK\r\n");
  ConfirmInDialog(QDir(folder.path()).filePath("no/such/folder/log.txt").toStdString());
  ChooseFromLogMenu(*form->RichEdit1, QString::fromUtf8("Save Log As\u2026"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("No such file or directory"), std::string::npos) << errors[0];
}

// A save the system stops short (a full disk) leaves no half-written log behind: the file is
// written whole or not at all, and no temporary file stays beside it.
TEST_F(WindowFixture, SaveThatFailsLeavesNoPartOfTheLog) {
  Receive(std::string(3000, 'x') + "\r\n");
  const std::string path = QDir(folder.path()).filePath("log.txt").toStdString();
  ConfirmInDialog(path);
  {
    const TFileSizeLimit limit(1024);
    ChooseFromLogMenu(*form->RichEdit1, QString::fromUtf8("Save Log As\u2026"));
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Cannot write \"" + path + "\". ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("too large"), std::string::npos) << errors[0];
  EXPECT_EQ(QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                .join(' ')
                .toStdString(),
            "");
}

TEST_F(WindowFixture, CommandFileFieldShowsTheFileNameOfALongPathAndAllOfItAsItsTip) {
  const std::string folders(60, 'd');
  ASSERT_TRUE(QDir(folder.path()).mkpath(QString::fromStdString(folders)));
  const std::string path = WriteFile(folders + "/commands.txt", "AT\r\n");
  ChooseCommandFile(path);

  auto* field = WidgetOf<QLineEdit>(*form->Edit_File);
  EXPECT_EQ(form->Edit_File->Text(), path);
  EXPECT_EQ(field->toolTip().toStdString(), path);
  ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width())
      << "the path must be too long for the field, or the test shows nothing";
  // The end of the text is in view: the insertion point after it lies inside the field.
  EXPECT_EQ(field->cursorPosition(), static_cast<int>(field->text().size()));
  EXPECT_TRUE(
      field->rect().contains(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
}

// Without a sound device the beep stays quiet: a refused RUN (it beeps when the attempt fails)
// writes nothing to standard error, where only the protocol trace belongs.
TEST_F(WindowFixture, RefusedRunWritesNothingToStandardError) {
  SetBeepHook(nullptr);
  const RefusingPort refusing;
  form->Edit_IP->SetText("127.0.0.1");
  form->TnEmulVT1->SetPort(refusing.PortText());
  StderrCapture captured;
  form->Button_Run->Click();
  EXPECT_EQ(captured.Text(), "");
}

// ---- Test scripts ----

// A modem on the scripted host that answers every line it receives with Answer, from the event
// loop of the test's thread, as the run's waits handle it.
class TAnsweringModem {
 public:
  TAnsweringModem(ScriptedHost& Host, std::string Answer)
      : host_(Host), answer_(std::move(Answer)) {
    poll_.callOnTimeout([this] {
      // Each connection is answered from its own first line.
      if (host_.ConnectionCount() != connection_) {
        connection_ = host_.ConnectionCount();
        answered_ = 0;
      }
      const std::string received = host_.Received();
      const auto lines =
          static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
      for (; answered_ < lines; ++answered_) {
        host_.Send(answer_);
      }
    });
    poll_.start(1);
  }

 private:
  ScriptedHost& host_;
  std::string answer_;
  std::size_t answered_ = 0;
  int connection_ = 0;
  QTimer poll_;
};

TEST_F(WindowFixture, TestScriptIsPlayedStepByStep) {
  ScriptedHost host;
  UseHost(host);
  const TAnsweringModem modem(host, "OK\r\n");
  TOptions options;
  options.variables = {{"N", "7"}};
  form->UseOptions(options);
  ChooseCommandFile(WriteFile("steps.tts", "# two steps\nATZ\n< OK\nAT+N=${N}\n< OK\n"));
  form->Button_Run->Click();
  // The second line goes as soon as the first was answered: the host may read both at once.
  EXPECT_EQ(host.Received(), "ATZ\nAT+N=7\n");
  EXPECT_TRUE(form->TnEmulVT1->IsConnected()) << "a script that passed leaves the session open";
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFixture, FailedStepEndsTheSession) {
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("steps.tts", "ATZ\n<200ms OK\nATI\n"));
  form->Button_Run->Click();
  EXPECT_EQ(host.Received(), "ATZ\n");
  EXPECT_TRUE(WaitUntil([&] { return host.PeerClosed(); }));
  EXPECT_TRUE(errors.empty()) << "a failed step is the test's result, not an error";
}

TEST_F(WindowFixture, TestScriptWithFaultsGoesToTheErrorDisplayBeforeAnyConnect) {
  ScriptedHost host;
  UseHost(host);
  const std::string path = WriteFile("bad.tts", "ATZ\n%bogus\nAT+X=${X}\n");
  ChooseCommandFile(path);
  form->Button_Run->Click();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path + ":2: "), std::string::npos) << errors[0];
  EXPECT_EQ(host.ConnectionCount(), 0);
}

// ---- The status line, the verdict and the step list ----

// The status line's text and verdict as the operator reads them.
std::string Status(const TForm1& Form) {
  return Form.Label_Status->Caption();
}
std::string Verdict(const TForm1& Form) {
  return Form.Label_Verdict->Visible() ? Form.Label_Verdict->Caption() : "";
}

// Every text the status line shows while Act runs, each once, in order (polled every
// millisecond, so a text shown for less may be missed).
std::vector<std::string> StatusTextsDuring(const TForm1& Form, const std::function<void()>& Act) {
  std::vector<std::string> texts;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (texts.empty() || texts.back() != Status(Form)) {
      texts.push_back(Status(Form));
    }
  });
  poll.start(1);
  Act();
  poll.stop();
  if (texts.empty() || texts.back() != Status(Form)) {
    texts.push_back(Status(Form));
  }
  return texts;
}

bool Contains(const std::vector<std::string>& Texts, const std::string& Text) {
  return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

TEST_F(WindowFixture, StatusLineFollowsTheRunAndSaysItFinished) {
  EXPECT_EQ(Status(*form), "Ready");
  ScriptedHost host;
  UseHost(host);
  ChooseCommandFile(WriteFile("commands.txt", "one\r\ntwo\r\n"));
  const std::string target = "127.0.0.1:" + std::to_string(host.Port());
  const std::vector<std::string> texts =
      StatusTextsDuring(*form, [&] { form->Button_Run->Click(); });
  EXPECT_TRUE(Contains(texts, "Connected to " + target)) << ::testing::PrintToString(texts);
  EXPECT_TRUE(Contains(texts, "Connected; sending line 1 of 2")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(Contains(texts, "Connected; sending line 2 of 2")) << ::testing::PrintToString(texts);
  EXPECT_EQ(Status(*form).rfind("Finished: 2 lines in 1.", 0), 0u) << Status(*form);
  EXPECT_EQ(Verdict(*form), "") << "nothing was given to judge the run by";
  EXPECT_EQ(WidgetOf(*form->Label_Status)->toolTip().toStdString(), Status(*form));
}

TEST_F(WindowFixture, SilentHostIsSaidWhileConnectingAndAfter) {
  SlowListener host;
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  form->Edit_IP->SetText("127.0.0.1");
  form->TnEmulVT1->SetPort(std::to_string(host.Port()));
  const std::string target = "127.0.0.1:" + std::to_string(host.Port());
  const std::vector<std::string> texts =
      StatusTextsDuring(*form, [&] { form->Button_Run->Click(); });
  EXPECT_TRUE(Contains(texts, "Connecting to " + target + "\u2026"))
      << ::testing::PrintToString(texts);
  EXPECT_EQ(Status(*form), "No session: " + target + " did not answer within 300 ms");
  EXPECT_TRUE(errors.empty());
}

// The everyday failures the specified window meets in silence (or in a message box) are said in
// plain words on the status line; the message boxes stay as they were.
struct TFailureCase {
  const char* name;
  std::function<std::string(WindowFixture&, ScriptedHost&, const RefusingPort&)> arrange;
  std::size_t errors;
};

class StatusFailureTest : public WindowFixture,
                          public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(StatusFailureTest, IsSaidInPlainWords) {
  ScriptedHost host;
  const RefusingPort refusing;
  const std::string expected = GetParam().arrange(*this, host, refusing);
  form->Button_Run->Click();
  duringRun.reset();
  EXPECT_EQ(Status(*form), expected);
  EXPECT_EQ(errors.size(), GetParam().errors) << ::testing::PrintToString(errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFailureTest,
    ::testing::Values(TFailureCase{"Refused",
                                   [](WindowFixture& F, ScriptedHost&,
                                      const RefusingPort& Refusing) {
                                     F.ChooseFile("AT\r\n");
                                     F.PointAt("127.0.0.1", Refusing.PortText());
                                     return "No session: 127.0.0.1:" + Refusing.PortText() +
                                            " refused the connection";
                                   },
                                   0},
                      TFailureCase{"NoCommandFile",
                                   [](WindowFixture& F, ScriptedHost& Host, const RefusingPort&) {
                                     F.PointAt("127.0.0.1", std::to_string(Host.Port()));
                                     return std::string("No command file chosen");
                                   },
                                   0},
                      TFailureCase{"UnknownName",
                                   [](WindowFixture& F, ScriptedHost&, const RefusingPort&) {
                                     F.ChooseFile("AT\r\n");
                                     F.PointAt("no.such.host.invalid", "telnet");
                                     return std::string(
                                         "No session: no address found for "
                                         "'no.such.host.invalid'");
                                   },
                                   1},
                      TFailureCase{"ModemClosedMidRun",
                                   [](WindowFixture& F, ScriptedHost& Host, const RefusingPort&) {
                                     F.ChooseFile("one\r\ntwo\r\n");
                                     F.PointAt("127.0.0.1", std::to_string(Host.Port()));
                                     // The modem hangs up as soon as the first line is in.
                                     F.duringRun = std::make_unique<TWhen>(
                                         [&Host] { return Host.Received() == "one\n"; },
                                         [&Host] { Host.CloseGracefully(); });
                                     return std::string(
                                         "The modem is not connected: the session ended before "
                                         "line 2 was sent");
                                   },
                                   1}),
    [](const auto& Info) { return std::string(Info.param.name); });

// --expect and --fail-on judge the window's runs too, each run afresh.
struct TVerdictCase {
  const char* name;
  std::string answer;
  std::vector<std::string> expect;
  std::vector<std::string> failOn;
  std::string verdict;
  std::string status;  // how it begins
  std::optional<std::string> prompt = std::nullopt;
};

class WindowVerdictTest : public WindowFixture,
                          public ::testing::WithParamInterface<TVerdictCase> {};

TEST_P(WindowVerdictTest, ShowsPassOrTheFirstFailure) {
  ScriptedHost host;
  UseHost(host);
  const TAnsweringModem modem(host, GetParam().answer);
  TOptions options;
  options.expect = GetParam().expect;
  options.failOn = GetParam().failOn;
  options.prompt = GetParam().prompt;
  options.promptTimeout = milliseconds(200);
  form->UseOptions(options);
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  for (int run = 0; run < 2; ++run) {
    form->Button_Run->Click();
    EXPECT_EQ(Verdict(*form), GetParam().verdict) << run;
    EXPECT_EQ(Status(*form).rfind(GetParam().status, 0), 0u) << Status(*form);
  }
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowVerdictTest,
    ::testing::Values(
        TVerdictCase{"ExpectMet", "OK\r\n", {"^OK$"}, {}, "PASS", "Finished: 1 line in "},
        TVerdictCase{"FailOnMatched", "ERROR\r\n", {}, {"ERROR"}, "FAIL", "'ERROR' matched"},
        TVerdictCase{"ExpectMissed", "ERROR\r\n", {"^OK$"}, {}, "FAIL", "expected '^OK$'"},
        TVerdictCase{"PromptCame", "OK\r\n> ", {}, {}, "PASS", "Finished: 1 line in ", "> $"},
        TVerdictCase{
            "PromptMissed", "OK\r\n", {}, {}, "FAIL", "no prompt within 200 ms after 'AT'", "> $"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// One monitor serves every RUN of the window: a prompt the engine gave up on in one run fails
// that run, not the next.
TEST_F(WindowFixture, EachRunIsJudgedOnItsOwnPrompt) {
  ScriptedHost gaveUp;
  ScriptedHost prompting;
  const TAnsweringModem first(gaveUp, std::string(24, 'x') + "> ");
  const TAnsweringModem second(prompting, "OK\r\n> ");
  TOptions options;
  options.prompt = "(x+x+)+y|> $";
  options.promptTimeout = milliseconds(300);
  form->UseOptions(options);
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  UseHost(gaveUp);
  form->Button_Run->Click();
  EXPECT_EQ(Verdict(*form), "FAIL");
  UseHost(prompting);
  form->Button_Run->Click();
  EXPECT_EQ(Verdict(*form), "PASS") << Status(*form);
}

std::vector<std::string> StepColumn(const TForm1& Form, std::int32_t Column) {
  std::vector<std::string> texts;
  for (std::int32_t row = 0; row < Form.ListView_Steps->Count(); ++row) {
    texts.push_back(Form.ListView_Steps->ItemText(row, Column));
  }
  return texts;
}

TEST_F(WindowFixture, StepListShowsEachStepsStateAndTheFailedStepsMessage) {
  ScriptedHost host;
  UseHost(host);
  const TAnsweringModem modem(host, "OK\r\n");
  ChooseCommandFile(WriteFile("steps.tts", "ATZ\n< OK\nATI\n<300ms NEVER\nAT+X\n< OK\n"));
  ASSERT_TRUE(form->ListView_Steps->Visible());
  EXPECT_EQ(StepColumn(*form, TForm1::kLineColumn), (std::vector<std::string>{"1", "3", "5"}));
  EXPECT_EQ(StepColumn(*form, TForm1::kSendsColumn),
            (std::vector<std::string>{"ATZ", "ATI", "AT+X"}));
  EXPECT_EQ(StepColumn(*form, TForm1::kExpectsColumn),
            (std::vector<std::string>{"'OK'", "'NEVER'", "'OK'"}));
  EXPECT_EQ(Status(*form), "Test script: 3 steps");

  std::vector<std::string> states;
  const TWhen waiting([&] { return host.Received() == "ATZ\nATI\n"; },
                      [&] { states = StepColumn(*form, TForm1::kStateColumn); });
  const std::vector<std::string> texts =
      StatusTextsDuring(*form, [&] { form->Button_Run->Click(); });
  EXPECT_EQ(states, (std::vector<std::string>{"passed", "waiting", ""}));
  EXPECT_TRUE(Contains(texts, "Waiting for NEVER (line 3)")) << ::testing::PrintToString(texts);
  EXPECT_EQ(StepColumn(*form, TForm1::kStateColumn),
            (std::vector<std::string>{"passed", "FAILED", "skipped"}));
  const std::string message = form->ListView_Steps->ItemText(1, TForm1::kMessageColumn);
  EXPECT_EQ(message.rfind("line 3: ATI", 0), 0u) << message;
  EXPECT_NE(message.find("'NEVER'"), std::string::npos) << message;
  EXPECT_EQ(form->ListView_Steps->ItemText(1, TForm1::kTimeColumn).back(), 's');
  EXPECT_EQ(Verdict(*form), "FAIL");
  EXPECT_EQ(Status(*form), message);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowFixture, PassingScriptShowsPass) {
  ScriptedHost host;
  UseHost(host);
  const TAnsweringModem modem(host, "OK\r\n");
  ChooseCommandFile(WriteFile("steps.tts", "ATZ\n< OK\nATI\n< OK\n"));
  form->Button_Run->Click();
  EXPECT_EQ(Verdict(*form), "PASS");
  EXPECT_EQ(Status(*form).rfind("Finished: 2 steps in ", 0), 0u) << Status(*form);
  EXPECT_EQ(StepColumn(*form, TForm1::kStateColumn),
            (std::vector<std::string>{"passed", "passed"}));
}

// With a test script the log and the step list grow with the window; back to a plain command
// file, the log is where it was designed and keeps its place again.
TEST_F(WindowFixture, TestScriptsLogAndStepListGrowWithTheWindow) {
  const QRect designedLog(8, 96, 409, 161);
  ChooseCommandFile(WriteFile("steps.tts", "ATZ\n< OK\n"));
  QWidget* window = WidgetOf(*form);
  QWidget* log = WidgetOf(*form->RichEdit1);
  QWidget* steps = WidgetOf(*form->ListView_Steps);
  EXPECT_EQ(log->geometry().topLeft(), designedLog.topLeft());
  EXPECT_EQ(log->height(), designedLog.height());
  EXPECT_FALSE(log->geometry().intersects(steps->geometry()));
  EXPECT_LE(steps->geometry().right(), window->width());
  const QRect stepsBefore = steps->geometry();
  const QRect runBefore = WidgetOf(*form->Button_Run)->geometry();

  window->resize(window->width() + 300, window->height() + 200);
  QApplication::processEvents();
  EXPECT_EQ(log->geometry().topLeft(), designedLog.topLeft());
  EXPECT_EQ(log->height(), designedLog.height() + 200);
  EXPECT_EQ(log->width(), designedLog.width() + 300);
  EXPECT_EQ(steps->height(), stepsBefore.height() + 200);
  EXPECT_EQ(steps->x(), stepsBefore.x() + 300);
  EXPECT_EQ(WidgetOf(*form->Button_Run)->geometry(), runBefore);
  QWidget* status = WidgetOf(*form->Panel_Status);
  EXPECT_EQ(status->geometry().bottom(), window->height() - 1)
      << "the status line stays at the bottom";
  EXPECT_EQ(status->width(), window->width());

  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  EXPECT_FALSE(form->ListView_Steps->Visible());
  EXPECT_EQ(log->geometry(), designedLog);
  window->resize(window->width() + 100, window->height() + 100);
  QApplication::processEvents();
  EXPECT_EQ(log->geometry(), designedLog);
}

TEST_F(WindowFixture, EnterInModemIpPressesRun) {
  ScriptedHost host;
  form->TnEmulVT1->SetPort(std::to_string(host.Port()));
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  auto* field = WidgetOf<QLineEdit>(*form->Edit_IP);
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "127.0.0.1");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return host.Received() == "AT\n"; }));
  EXPECT_TRUE(WaitUntil([&] { return form->RecentRuns().size() == 1; }));
}

TEST_F(WindowFixture, StatusLineClickShowsTheRecentRunsNewestFirst) {
  ScriptedHost host;
  const RefusingPort refusing;
  ChooseCommandFile(WriteFile("commands.txt", "AT\r\n"));
  UseHost(host);
  form->Button_Run->Click();
  form->TnEmulVT1->SetPort(refusing.PortText());
  form->Button_Run->Click();
  ASSERT_EQ(form->RecentRuns().size(), 2u);
  EXPECT_NE(form->RecentRuns()[0].find("127.0.0.1:" + std::to_string(host.Port()) + "  finished  "),
            std::string::npos)
      << form->RecentRuns()[0];
  EXPECT_NE(form->RecentRuns()[1].find("  no session  "), std::string::npos)
      << form->RecentRuns()[1];

  QWidget* status = WidgetOf(*form->Label_Status);
  QTest::mouseClick(status, Qt::LeftButton, {}, status->rect().center());
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> entries;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) {
      entries.push_back(action->text().toStdString());
    }
  }
  menu->close();
  EXPECT_EQ(entries, (std::vector<std::string>{"Copy Status", "Recent runs", form->RecentRuns()[1],
                                               form->RecentRuns()[0]}));
}

TEST_F(WindowFixture, SaveLogAsSuggestsTheHostAndTheTime) {
  form->Edit_IP->SetText("10.0.0.7:2323");
  Receive("OK\r\n");
  std::string suggested;
  WhenDialogOpens([&](QFileDialog& Dialog) {
    suggested = Dialog.findChild<QLineEdit*>("fileNameEdit")->text().toStdString();
    Dialog.reject();
  });
  ChooseFromLogMenu(*form->RichEdit1, QString::fromUtf8("Save Log As\u2026"));
  // 10.0.0.7-2027-01-04-140327.log
  EXPECT_TRUE(QRegularExpression("^10\\.0\\.0\\.7-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.log$")
                  .match(QString::fromStdString(suggested))
                  .hasMatch())
      << suggested;
}

}  // namespace
