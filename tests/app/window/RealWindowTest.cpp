// The utility itself, started as an operator starts it: its real window on a virtual X display,
// driven with synthetic mouse clicks and key presses, plays a command file to busybox telnetd
// and shows the shell's answers in the reply log.
//
// The telnet server, the X server, the utility and every X client the test runs (xdotool, xclip,
// import) live in one network namespace: the server's port 23 is reached at 127.0.0.1 there, and
// X clients reach the display through its abstract socket, which is private to the namespace.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/BusyboxPeerTest.h"
#include "support/ListenSocket.h"
#include "support/Process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: a slow or busy machine must never make this test fail on timing. A run of the two
// command lines below takes 300 ms + 2 × 500 ms.
constexpr auto kStartTimeout = 20s;
constexpr auto kStepTimeout = 10s;
constexpr auto kReplyTimeout = 30s;
constexpr auto kToolTimeout = 15s;
constexpr auto kStopTimeout = 3s;
constexpr auto kPoll = 50ms;

constexpr std::string_view kWindowTitle = "Dulo Solmar Telnet Test Utility";
constexpr std::string_view kLoopback = "127.0.0.1";

// The command file: one line with a CR LF end and one with a bare LF. The shell has to evaluate
// the arithmetic, so an answer line proves the command ran, not just that it was echoed.
constexpr std::string_view kCommandFile =
    "echo ttu-$((6*7))\r\n"
    "echo ttu-$((6*9))-last\n";
constexpr std::string_view kFirstAnswer = "ttu-42";
constexpr std::string_view kLastAnswer = "ttu-54-last";

// Places in the window's client area, in pixels.
struct Point {
  int x;
  int y;
};
struct Rect {
  int left;
  int top;
  int width;
  int height;
  Point Centre() const { return {left + width / 2, top + height / 2}; }
};
constexpr Rect kEditFile{96, 16, 185, 21};
constexpr Rect kButtonFile{288, 16, 97, 25};
constexpr Rect kEditIp{96, 56, 185, 21};
constexpr Rect kButtonRun{288, 48, 97, 41};
constexpr Rect kReplyLog{8, 96, 409, 161};
// The status line under the designed client area (426 x 265), and the verdict at its left.
constexpr int kStatusLineTop = 265;
constexpr Point kStatusClick{200, kStatusLineTop + 16};
constexpr Point kVerdictPixel{8, kStatusLineTop + 6};
// A test script's step list at the right of the log, and a column of the log that no line of
// these tests' answers reaches (left of its scroll bar).
constexpr Point kStepListTopLeft{425, 16};
constexpr int kLogColumn = 8 + 360;
// The hidden terminal-session component, under the reply log.
constexpr Rect kHiddenTerminal{152, 128, 33, 33};
// A point of the reply log well away from the hidden terminal's place.
constexpr Point kReplyLogClick{kReplyLog.left + 300, kReplyLog.top + 120};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// Polls until pred holds or the timeout has passed; returns whether pred holds.
bool PollUntil(const std::function<bool()>& pred, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() >= deadline) {
      return pred();
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// A long-running process started in the namespace (the X server, the utility), with its log. It
// leads a process group of its own; the whole group is stopped and the process reaped when it
// goes, on every path out of the test.
struct SpawnedProcess {
  TProcess process;
  std::string logPath;

  bool Running() { return process.Running(); }
  std::string Log() const { return logPath.empty() ? std::string() : ReadFileText(logPath); }
};

struct ToolResult {
  int status = -1;  // exit status, or -1 when the tool could not run, was killed or timed out
  std::string output;
};

// The X server, the utility and the X clients run in the peer's namespace, and their files
// (the utility's home, logs, screenshots) go into the peer's folder, which goes with the fixture.
class RealWindowTest : public BusyboxPeerTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xclip", "import"}) {
      if (FindProgram(tool).empty()) {
        GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, xclip, imagemagick)";
      }
    }
    BusyboxPeerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    dir_ = peer.Folder();
    // The utility's private settings (the Open dialog keeps some) stay in here.
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  }

  void TearDown() override {
    if (HasFailure()) {
      ReportFailure();
    }
    app_.process.Stop();
    xvfb_.process.Stop();
  }

  // Starts Xvfb on a display that no other X server on this machine holds. The display's lock
  // file and socket file are shared across namespaces, so a display whose files exist is skipped,
  // and a server that exits at once (lost a race for the display) is retried on the next one.
  // -noreset: by default the server resets whenever its last client leaves, and a client that
  // connects during the reset is refused. Every xdotool call is such a last client, so without it
  // the utility's own connection fails now and then.
  bool StartDisplay() {
    int number = 100 + static_cast<int>(::getpid() % 400);
    for (int attempt = 0; attempt < 8; ++attempt, ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) {
        continue;
      }
      display_ = ":" + std::to_string(number);
      const std::string log = (dir_ / ("xvfb" + std::to_string(number) + ".log")).string();
      xvfb_ = {peer.SpawnInNamespace({FindProgram("Xvfb"), display_, "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"},
                                     {}, log),
               log};
      if (xvfb_.process.Pid() <= 0) {
        ADD_FAILURE() << peer.Reason();
        return false;
      }
      // Ready once a client gets an answer from it; ours, since it still runs.
      if (PollUntil(
              [this] {
                return !xvfb_.Running() || Tool({"xdotool", "getdisplaygeometry"}).status == 0;
              },
              kStartTimeout) &&
          xvfb_.Running()) {
        return true;
      }
      xvfb_.process.Stop();
    }
    ADD_FAILURE() << "no X display could be started; the last server's log:\n" << xvfb_.Log();
    return false;
  }

  // Runs an X client in the namespace against the display, to its end or the timeout.
  ToolResult Tool(const std::vector<std::string>& argv) {
    ToolResult result;
    const std::filesystem::path log = dir_ / "tool.out";
    std::filesystem::remove(log);
    std::vector<std::string> command{FindProgram(argv.front())};
    command.insert(command.end(), argv.begin() + 1, argv.end());
    TProcess tool = peer.SpawnInNamespace(command, {"DISPLAY=" + display_}, log.string());
    if (tool.Pid() <= 0) {
      result.output = peer.Reason();
      return result;
    }
    const std::optional<int> status = tool.WaitFor(kToolTimeout);
    if (!status) {
      tool.Stop(kStopTimeout);
      result.output = "timed out: " + argv.front();
      return result;
    }
    result.output = ReadFileText(log);
    result.status = ExitCode(*status);
    return result;
  }

  // Starts the utility with Arguments on the X display (not offscreen), and waits for its window.
  void StartUtility(const std::vector<std::string>& Arguments) {
    const std::string appLog = (dir_ / "utility.log").string();
    std::vector<std::string> argv{TTU_UTILITY_PATH};
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
    app_ = {peer.SpawnInNamespace(argv,
                                  {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "LC_ALL=C.UTF-8",
                                   "HOME=" + (dir_ / "home").string(),
                                   "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string()},
                                  appLog),
            appLog};
    ASSERT_GT(app_.process.Pid(), 0) << peer.Reason();
    PollUntil(
        [this] {
          windowId_ =
              FirstLine({"xdotool", "search", "--name", "^" + std::string(kWindowTitle) + "$"});
          return !windowId_.empty() || !app_.Running();
        },
        kStartTimeout);
    ASSERT_FALSE(windowId_.empty()) << "the utility's window did not appear";
  }

  // Runs an xdotool command and fails the test if it does not succeed.
  bool XDo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult result = Tool(argv);
    if (result.status != 0) {
      std::string command;
      for (const std::string& arg : argv) {
        command += arg + " ";
      }
      ADD_FAILURE() << command << "failed (" << result.status << "): " << result.output;
      return false;
    }
    return true;
  }

  bool Click(Point at) {
    return XDo({"mousemove", "--window", windowId_, std::to_string(at.x), std::to_string(at.y),
                "click", "1"});
  }

  // The first line of a tool's output when it succeeded, else empty.
  std::string FirstLine(const std::vector<std::string>& argv) {
    const ToolResult result = Tool(argv);
    const std::vector<std::string> lines = Lines(result.output);
    return result.status == 0 && !lines.empty() ? lines.front() : std::string();
  }

  std::string FocusedWindow() { return FirstLine({"xdotool", "getwindowfocus"}); }

  // The IDs of the mapped windows on the display.
  std::set<std::string> VisibleWindows() {
    const ToolResult result = Tool({"xdotool", "search", "--onlyvisible", "--name", ""});
    const std::vector<std::string> lines = Lines(result.output);
    return {lines.begin(), lines.end()};
  }

  // Keeps a copy of a screenshot from the temporary directory for a failure report.
  static std::string Kept(const std::string& shot, const std::string& name) {
    const std::string kept = "/tmp/ttu-window-" + name + "-" + std::to_string(::getpid()) + ".png";
    std::error_code ec;
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? "(not kept: " + ec.message() + ")" : kept;
  }

  // The whole text of the text control at a point: click into it, select all, copy, and read the
  // clipboard back.
  std::optional<std::string> CopyText(Point at) {
    // The control takes the clipboard only once it has handled the click and the keys; on a busy
    // machine, right after a dialog has closed, they can be lost. Until the first copy there is no
    // owner and xclip fails, so the whole copy is tried again for a while.
    std::optional<std::string> text;
    PollUntil(
        [&] {
          if (!Click(at) || !XDo({"key", "ctrl+a", "ctrl+c"})) {
            return false;
          }
          const ToolResult clip = Tool({"xclip", "-selection", "clipboard", "-o"});
          if (clip.status == 0) {
            text = clip.output;
          }
          return text.has_value();
        },
        5s);
    return text;
  }

  // The status line's text (after "PASS: " or "FAIL: " when a verdict shows), copied as an
  // operator copies it: a click on the line opens its menu, whose first entry copies the text.
  // Empty when it could not be copied.
  std::string CopyStatus() {
    if (!Click(kStatusClick) || !XDo({"sleep", "0.2", "key", "Down", "Return"})) {
      return {};
    }
    const ToolResult clip = Tool({"xclip", "-selection", "clipboard", "-o"});
    return clip.status == 0 ? clip.output : std::string();
  }

  // Copies the status line until it begins with Prefix; every text seen on the way goes into
  // Seen. Returns the last text copied.
  std::string StatusOnceItBegins(const std::string& Prefix,
                                 std::vector<std::string>* Seen = nullptr) {
    std::string status;
    PollUntil(
        [&] {
          status = CopyStatus();
          if (Seen != nullptr && !status.empty() && (Seen->empty() || Seen->back() != status)) {
            Seen->push_back(status);
          }
          return status.rfind(Prefix, 0) == 0;
        },
        kReplyTimeout);
    return status;
  }

  // The window's client area in a screenshot taken now (null when none could be taken).
  QImage WindowNow(const std::string& Name) {
    const std::string shot = Screenshot((dir_ / (Name + ".png")).string());
    return shot.empty() ? QImage() : WholeWindowImage(shot);
  }

  // A screenshot of the whole screen; empty when it could not be taken.
  std::string Screenshot(const std::string& path) {
    return Tool({"import", "-window", "root", path}).status == 0 ? path : std::string();
  }

  // The window's client area, cut out of a screenshot (there is no window manager, so the window
  // is its client area).
  QImage WindowImage(const std::string& path) {
    const ToolResult geometry = Tool({"xdotool", "getwindowgeometry", "--shell", windowId_});
    int x = -1;
    int y = -1;
    for (const std::string& line : Lines(geometry.output)) {
      if (line.rfind("X=", 0) == 0) {
        x = std::stoi(line.substr(2));
      } else if (line.rfind("Y=", 0) == 0) {
        y = std::stoi(line.substr(2));
      }
    }
    const QImage screen(QString::fromStdString(path));
    if (geometry.status != 0 || x < 0 || y < 0 || screen.isNull()) {
      return {};
    }
    return screen.copy(x, y, kReplyLog.left + kReplyLog.width + 8,
                       kReplyLog.top + kReplyLog.height + 8);
  }

  // The whole window, however large, cut out of a screenshot.
  QImage WholeWindowImage(const std::string& path) {
    const ToolResult geometry = Tool({"xdotool", "getwindowgeometry", "--shell", windowId_});
    int x = -1;
    int y = -1;
    int width = 0;
    int height = 0;
    for (const std::string& line : Lines(geometry.output)) {
      for (auto [key, value] : {std::pair{"X=", &x}, std::pair{"Y=", &y},
                                std::pair{"WIDTH=", &width}, std::pair{"HEIGHT=", &height}}) {
        if (line.rfind(key, 0) == 0) {
          *value = std::stoi(line.substr(std::string_view(key).size()));
        }
      }
    }
    const QImage screen(QString::fromStdString(path));
    if (geometry.status != 0 || x < 0 || y < 0 || screen.isNull()) {
      return {};
    }
    return screen.copy(x, y, width, height);
  }

  void ReportFailure() {
    std::ostringstream report;
    if (xvfb_.Running()) {
      const std::string shot =
          Screenshot("/tmp/ttu-window-failure-" + std::to_string(::getpid()) + ".png");
      report << "screenshot of the display: " << (shot.empty() ? "(could not be taken)" : shot)
             << "\n";
    }
    if (copiedLog_) {
      report << "the reply log as last copied:\n" << *copiedLog_ << "\n";
    }
    report << "the utility's output:\n"
           << app_.Log() << "\nthe X server's output:\n"
           << xvfb_.Log();
    ADD_FAILURE() << report.str();
  }

  std::filesystem::path dir_;
  SpawnedProcess xvfb_;
  SpawnedProcess app_;
  std::string display_;
  std::string windowId_;
  std::optional<std::string> copiedLog_;
};

// True when every pixel of r has the colour c.
bool Uniform(const QImage& image, Rect r, QRgb c) {
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = r.left; x < r.left + r.width; ++x) {
      if (image.pixel(x, y) != c) {
        return false;
      }
    }
  }
  return true;
}

// True when one of r's four edges is a solid line of colours other than c: what a visible frame
// or a filled control would draw. Text running across the place cannot draw one.
bool HasSolidEdge(const QImage& image, Rect r, QRgb c) {
  const auto solid = [&](Point from, int dx, int dy, int length) {
    for (int i = 0; i < length; ++i) {
      if (image.pixel(from.x + i * dx, from.y + i * dy) == c) {
        return false;
      }
    }
    return true;
  };
  const int right = r.left + r.width - 1;
  const int bottom = r.top + r.height - 1;
  return solid({r.left, r.top}, 1, 0, r.width) || solid({r.left, bottom}, 1, 0, r.width) ||
         solid({r.left, r.top}, 0, 1, r.height) || solid({right, r.top}, 0, 1, r.height);
}

// Near enough to a colour for the screen's rendering of it.
bool Near(QRgb Pixel, int Red, int Green, int Blue) {
  return std::abs(qRed(Pixel) - Red) < 24 && std::abs(qGreen(Pixel) - Green) < 24 &&
         std::abs(qBlue(Pixel) - Blue) < 24;
}
bool ShowsPass(const QImage& Window) {
  return Near(Window.pixel(kVerdictPixel.x, kVerdictPixel.y), 0, 128, 0);
}
bool ShowsFail(const QImage& Window) {
  return Near(Window.pixel(kVerdictPixel.x, kVerdictPixel.y), 192, 0, 0);
}

TEST_F(RealWindowTest, PlaysCommandFileToBusyboxTelnetdAndLogsTheAnswers) {
  const std::filesystem::path commandFile = dir_ / "commands.txt";
  {
    std::ofstream out(commandFile, std::ios::binary);
    out << kCommandFile;
    ASSERT_TRUE(out.good());
  }
  ASSERT_TRUE(StartDisplay());

  // Started as an operator starts it: no arguments, on the X display, not offscreen.
  ASSERT_NO_FATAL_FAILURE(StartUtility({}));
  // The X input focus reaches the new window before any key is pressed.
  ASSERT_TRUE(PollUntil([this] { return FocusedWindow() == windowId_; }, kStepTimeout))
      << "the window never got the input focus";

  // Keys typed before anything is clicked go to the control with the first focus: the Modem IP
  // field. Checked below by reading the field back before RUN is pressed.
  ASSERT_TRUE(XDo({"key", "ctrl+a"}));
  ASSERT_TRUE(XDo({"type", std::string(kLoopback)}));

  // A clean screen before any run: the reply log covers the hidden terminal's place entirely.
  const std::string before = Screenshot((dir_ / "before.png").string());
  ASSERT_FALSE(before.empty()) << "import could not take a screenshot";
  const QImage window = WindowImage(before);
  ASSERT_FALSE(window.isNull());
  const QRgb logBackground = window.pixel(kReplyLogClick.x, kReplyLogClick.y);
  const Rect aroundTerminal{kHiddenTerminal.left - 2, kHiddenTerminal.top - 2,
                            kHiddenTerminal.width + 4, kHiddenTerminal.height + 4};
  EXPECT_TRUE(Uniform(window, aroundTerminal, logBackground))
      << "something shows at the hidden terminal's place: " << Kept(before, "before");

  // Open: the dialog takes the input focus with its file-name field focused; a full path and
  // Enter confirm it. A completion popup may take the first Enter, so Enter is repeated until the
  // dialog is gone. (The X focus need not come back to the window when the dialog goes: with no
  // window manager it reverts to whatever the server chooses. Every later step clicks first.)
  ASSERT_TRUE(Click(kButtonFile.Centre()));
  std::string dialogId;
  PollUntil(
      [&] {
        const std::string focus = FocusedWindow();
        if (!focus.empty() && focus != windowId_ && VisibleWindows().count(focus) != 0) {
          dialogId = focus;
        }
        return !dialogId.empty();
      },
      kStepTimeout);
  ASSERT_FALSE(dialogId.empty()) << "the Open dialog did not appear";
  ASSERT_TRUE(XDo({"type", commandFile.string()}));
  bool dialogClosed = false;
  for (int attempt = 0; attempt < 3 && !dialogClosed; ++attempt) {
    ASSERT_TRUE(XDo({"key", "Return"}));
    dialogClosed = PollUntil([&] { return VisibleWindows().count(dialogId) == 0; }, 3s);
  }
  ASSERT_TRUE(dialogClosed) << "the Open dialog did not close";
  EXPECT_EQ(CopyText(kEditFile.Centre()), commandFile.string());

  // Never press RUN with any address but the namespace's loopback.
  ASSERT_EQ(CopyText(kEditIp.Centre()), std::string(kLoopback))
      << "the Modem IP field did not have the first focus";

  ASSERT_TRUE(Click(kButtonRun.Centre()));
  // The log is read the way an operator copies it out, until the last command's answer is there.
  std::vector<std::string> lines;
  const bool answered = PollUntil(
      [&] {
        copiedLog_ = CopyText(kReplyLogClick);
        lines = Lines(copiedLog_.value_or(""));
        return std::find(lines.begin(), lines.end(), kLastAnswer) != lines.end();
      },
      kReplyTimeout);
  ASSERT_TRUE(answered) << "the last command's answer never reached the reply log";

  // The banner, then each command as the shell echoed it after its prompt, then its answer on a
  // line of its own: the shell ran both lines, whatever their line end in the file.
  const std::string prompt(TelnetPeer::kPrompt);
  const std::string banner(TelnetPeer::kIssue.substr(0, TelnetPeer::kIssue.find('\n')));
  const auto first = std::find(lines.begin(), lines.end(), kFirstAnswer);
  const auto last = std::find(lines.begin(), lines.end(), kLastAnswer);
  ASSERT_NE(first, lines.end()) << "no line \"" << kFirstAnswer << "\" in the reply log";
  EXPECT_LT(first, last);
  EXPECT_NE(std::find(lines.begin(), first, banner), first);
  EXPECT_NE(std::find(lines.begin(), first, prompt + "echo ttu-$((6*7))"), first);
  EXPECT_NE(std::find(first, last, prompt + "echo ttu-$((6*9))-last"), last);

  // After the run the terminal still does not show through the log: no frame at its place.
  const std::string after = Screenshot((dir_ / "after.png").string());
  ASSERT_FALSE(after.empty());
  const QImage windowAfter = WindowImage(after);
  ASSERT_FALSE(windowAfter.isNull());
  EXPECT_FALSE(HasSolidEdge(windowAfter, kHiddenTerminal, logBackground))
      << "the hidden terminal shows through the reply log: " << Kept(after, "after");

  EXPECT_TRUE(app_.Running()) << "the utility ended during the test";
}

// A test script given with --file and played with --run: its steps wait for the banner and the
// shell's prompt, send a value the shell printed back to it, and the window's log shows every
// answer; the transcript says each step passed. The log is only read once the last step has
// passed, so the run is never raced.
TEST_F(RealWindowTest, PlaysATestScriptStepByStep) {
  const std::filesystem::path script = dir_ / "shell.tts";
  {
    std::ofstream out(script, std::ios::binary);
    out << "< ttu-peer issue\n"
           "< ttu-peer> \n"
           "echo ttu-$((6*7))\n"
           "< /ttu-(?<n>\\d+)/\n"
           "echo 'got ${n}'\n"
           "< got 42\n";
    ASSERT_TRUE(out.good());
  }
  const std::filesystem::path transcript = dir_ / "script.transcript";
  ASSERT_TRUE(StartDisplay());
  ASSERT_NO_FATAL_FAILURE(StartUtility({"--host", std::string(kLoopback), "--file", script.string(),
                                        "--transcript", transcript.string(), "--run"}));

  const bool passed = PollUntil(
      [&] {
        return ReadFileText(transcript.string()).find("# passed line 5: echo 'got 42'") !=
               std::string::npos;
      },
      kReplyTimeout);
  ASSERT_TRUE(passed) << "the last step never passed:\n" << ReadFileText(transcript.string());
  EXPECT_EQ(ReadFileText(transcript.string()).find("# failed"), std::string::npos);
  copiedLog_ = CopyText(kReplyLogClick);
  const std::vector<std::string> lines = Lines(copiedLog_.value_or(""));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ttu-42"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "got 42"), lines.end());
  // The verdict: PASS in green, and the three steps (the wait for the banner and the prompt, the
  // two sends) finished.
  const std::string status = StatusOnceItBegins("PASS: ");
  EXPECT_EQ(status.rfind("PASS: Finished: 3 steps in ", 0), 0u) << status;
  const QImage window = WindowNow("passed");
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(ShowsPass(window)) << Kept((dir_ / "passed.png").string(), "passed");
  EXPECT_TRUE(app_.Running()) << "the utility ended during the test";
}

// ---- The status line, the verdict and the step list ----

// How far down the log reaches at column X: its background runs from its top to its frame.
int LogHeightAt(const QImage& Window, int X) {
  const QRgb background = Window.pixel(X, kReplyLog.top + 4);
  int y = kReplyLog.top + 4;
  while (y < Window.height() && Window.pixel(X, y) == background) {
    ++y;
  }
  return y - kReplyLog.top;
}

void WriteText(const std::filesystem::path& Path, std::string_view Text) {
  std::ofstream out(Path, std::ios::binary);
  out << Text;
}

// A plain command file judged by --fail-on, RUN pressed with Enter in Modem IP: the status line
// says what the run does while it plays, and the verdict is PASS in green or FAIL in red.
TEST_F(RealWindowTest, StatusLineFollowsARunAndShowsItsVerdict) {
  struct TCase {
    std::string_view commands;
    bool passes;
  };
  ASSERT_TRUE(StartDisplay());
  for (const TCase& c : {TCase{"echo ttu-a\necho ttu-b\necho ttu-c\necho ttu-d\n", true},
                         TCase{"echo ttu-$((6*7))\necho ttu-E$((1))R\n", false}}) {
    SCOPED_TRACE(std::string(c.commands));
    const std::filesystem::path commands = dir_ / "judged.txt";
    WriteText(commands, c.commands);
    ASSERT_NO_FATAL_FAILURE(StartUtility(
        {"--host", std::string(kLoopback), "--file", commands.string(), "--fail-on", "E1R"}));
    ASSERT_TRUE(Click(kEditIp.Centre()));
    ASSERT_TRUE(XDo({"key", "End", "Return"}));
    std::vector<std::string> seen;
    const std::string status =
        StatusOnceItBegins(c.passes ? "PASS: Finished: " : "FAIL: 'E1R' matched", &seen);
    if (c.passes) {
      EXPECT_EQ(status.rfind("PASS: Finished: 4 lines in ", 0), 0u) << status;
      EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                              [](const std::string& Text) {
                                return Text.rfind("Connected; sending line ", 0) == 0 &&
                                       Text.find(" of 4") != std::string::npos;
                              }))
          << "seen: " << ::testing::PrintToString(seen);
    } else {
      EXPECT_EQ(status, "FAIL: 'E1R' matched 'ttu-E1R'");
    }
    const QImage window = WindowNow(c.passes ? "pass" : "fail");
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(c.passes ? ShowsPass(window) : ShowsFail(window))
        << Kept((dir_ / (c.passes ? "pass.png" : "fail.png")).string(), "verdict");
    app_.process.Stop();
  }
}

// The everyday failures, each said on the status line in plain words: a refused connection, a
// host that never answers, RUN with no command file, and a modem that ends the session mid-run
// (which also brings the message box of the send that failed).
TEST_F(RealWindowTest, StatusLineSaysEachFailure) {
  // A host that never answers: a listener in the namespace whose queue is full.
  std::optional<TListenSocket> silent;
  int filler = -1;
  ASSERT_TRUE(peer.Enter()) << peer.Reason();
  silent.emplace(TListenOptions{.Backlog = 0});
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(silent->Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ASSERT_TRUE(peer.Leave()) << peer.Reason();
  const std::string silentHost = "127.0.0.1:" + std::to_string(silent->Port());

  const std::filesystem::path commands = dir_ / "commands.txt";
  WriteText(commands, "echo ttu-one\n");
  const std::filesystem::path hangUp = dir_ / "hangup.txt";
  WriteText(hangUp, "exit\necho ttu-never\n");
  struct TCase {
    std::vector<std::string> arguments;
    std::string status;
    bool messageBox;
  };
  ASSERT_TRUE(StartDisplay());
  for (const TCase& c :
       {TCase{{"--host", "127.0.0.1:1", "--file", commands.string()},
              "No session: 127.0.0.1:1 refused the connection",
              false},
        TCase{{"--host", silentHost, "--file", commands.string()},
              "No session: " + silentHost + " did not answer within 300 ms",
              false},
        TCase{{"--host", std::string(kLoopback)}, "No command file chosen", false},
        TCase{{"--host", std::string(kLoopback), "--file", hangUp.string()},
              "The modem is not connected: the session ended before line 2 was sent",
              true}}) {
    SCOPED_TRACE(c.status);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--run");
    ASSERT_NO_FATAL_FAILURE(StartUtility(arguments));
    if (c.messageBox) {
      std::string box;
      PollUntil(
          [&] {
            for (const std::string& id : VisibleWindows()) {
              if (id != windowId_ && FocusedWindow() == id) {
                box = id;
              }
            }
            return !box.empty();
          },
          kReplyTimeout);
      ASSERT_FALSE(box.empty()) << "no message box for the failed send";
      ASSERT_TRUE(XDo({"key", "Return"}));
      ASSERT_TRUE(PollUntil([&] { return VisibleWindows().count(box) == 0; }, kStepTimeout));
    }
    EXPECT_EQ(StatusOnceItBegins(c.status), c.status);
    app_.process.Stop();
  }
  ::close(filler);
}

// A test script that fails at one step: FAIL in red with the step's message, the step list with
// the step that passed, the one that failed and the one skipped; maximised, the log is taller.
TEST_F(RealWindowTest, TestScriptThatFailsAtOneStep) {
  const std::filesystem::path script = dir_ / "fails.tts";
  WriteText(script,
            "< ttu-peer> \n"
            "echo ttu-$((6*7))\n"
            "< ttu-42\n"
            "echo ttu-$((6*9))\n"
            "<1s ttu-42\n"
            "echo ttu-never\n"
            "< ttu-never\n");
  ASSERT_TRUE(StartDisplay());
  ASSERT_NO_FATAL_FAILURE(
      StartUtility({"--host", std::string(kLoopback), "--file", script.string(), "--run"}));
  const std::string status = StatusOnceItBegins("FAIL: line 4: ");
  EXPECT_EQ(status.rfind("FAIL: line 4: echo ttu-$((6*9)): ", 0), 0u) << status;
  EXPECT_NE(status.find("'ttu-42'"), std::string::npos) << status;

  const QImage window = WindowNow("script");
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(ShowsFail(window)) << Kept((dir_ / "script.png").string(), "script");
  // Down the step list's first column: the first two steps' rows (the wait for the prompt and
  // the step that passed) in green, then the failed step's in red; the skipped one is neither.
  std::vector<char> rows;
  for (int y = kStepListTopLeft.y; y < kStatusLineTop; ++y) {
    const QRgb pixel = window.pixel(kStepListTopLeft.x + 30, y);
    const char kind = Near(pixel, 200, 240, 200) ? 'P' : Near(pixel, 248, 192, 192) ? 'F' : '-';
    if (kind != '-' && (rows.empty() || rows.back() != kind)) {
      rows.push_back(kind);
    }
  }
  EXPECT_EQ(std::string(rows.begin(), rows.end()), "PF")
      << Kept((dir_ / "script.png").string(), "steps");

  const int before = LogHeightAt(window, kLogColumn);
  ASSERT_TRUE(XDo({"windowmove", windowId_, "0", "0", "windowsize", windowId_, "1024", "768"}));
  QImage maximised;
  PollUntil(
      [&] {
        maximised = WindowNow("maximised");
        return !maximised.isNull() && LogHeightAt(maximised, kLogColumn) > before + 300;
      },
      kStepTimeout);
  EXPECT_GT(LogHeightAt(maximised, kLogColumn), before + 300)
      << Kept((dir_ / "maximised.png").string(), "maximised");
  EXPECT_TRUE(app_.Running()) << "the utility ended during the test";
}

}  // namespace
