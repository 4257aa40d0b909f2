// Whether the window can open, told before any application object exists: the X display names
// and what they point at, and the environments a window may start in, with sockets of the test's
// own standing in for an X server or a Wayland compositor (live, dead, or not there at all).

#include "WindowSystem.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/ListenSocket.h"
#include "support/LocalSocket.h"

namespace {

using TKind = TXDisplay::TKind;

// One row of the name table. `name` becomes the suffix of the generated test's name, so GoogleTest
// needs it unique and free of punctuation. `number` is compared only when `kind` is not kInvalid,
// so the 0 in the invalid rows is a filler, not an expectation.
struct TNameCase {
  const char* name;
  const char* display;
  TKind kind;
  int number;
};

class XDisplayNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(XDisplayNameTest, SaysWhereTheServerListens) {
  const TXDisplay display = ReadXDisplayName(GetParam().display);
  EXPECT_EQ(display.kind, GetParam().kind);
  if (display.kind != TKind::kInvalid) {
    EXPECT_EQ(display.number, GetParam().number);
  }
}

// The rows pin the edges of the syntax: ":12.1" gives 12 because the screen is no part of the
// number, yet ":1.x" is invalid because the screen still has to be numeric. A host before a double
// colon counts as elsewhere, and six digits are too many for a number.
INSTANTIATE_TEST_SUITE_P(
    Names, XDisplayNameTest,
    ::testing::Values(TNameCase{"Local", ":0", TKind::kLocal, 0},
                      TNameCase{"LocalWithScreen", ":12.1", TKind::kLocal, 12},
                      TNameCase{"Unix", "unix:3", TKind::kLocal, 3},
                      TNameCase{"UnixProtocol", "unix/:4", TKind::kLocal, 4},
                      // ssh's X forwarding
                      TNameCase{"Localhost", "localhost:10.0", TKind::kLoopback, 10},
                      TNameCase{"LoopbackAddress", "127.0.0.1:2", TKind::kLoopback, 2},
                      TNameCase{"TcpProtocol", "tcp/localhost:1", TKind::kLoopback, 1},
                      TNameCase{"OtherHost", "bench-pc:0", TKind::kElsewhere, 0},
                      TNameCase{"DecnetHost", "node::0", TKind::kElsewhere, 0},
                      TNameCase{"Empty", "", TKind::kInvalid, 0},
                      TNameCase{"NoNumber", ":", TKind::kInvalid, 0},
                      TNameCase{"NoColon", "0", TKind::kInvalid, 0},
                      TNameCase{"LettersForNumber", ":x", TKind::kInvalid, 0},
                      TNameCase{"LettersForScreen", ":1.x", TKind::kInvalid, 0},
                      TNameCase{"TooLong", ":123456", TKind::kInvalid, 0}),
    [](const auto& Info) { return std::string(Info.param.name); });

// The environment variables the check reads, set as a case needs and put back afterwards.
const char* const kVariables[] = {"DISPLAY",
                                  "WAYLAND_DISPLAY",
                                  "WAYLAND_SOCKET",
                                  "XDG_RUNTIME_DIR",
                                  "XDG_SESSION_TYPE",
                                  "QT_QPA_PLATFORM",
                                  "QT_QPA_PLATFORM_PLUGIN_PATH",
                                  "QT_PLUGIN_PATH"};

// Each test starts with every name in kVariables unset and sets only what its case needs. The
// environment belongs to the whole process, so a variable a new case touches has to be in
// kVariables, or its value leaks into later tests.
class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      if (const char* value = std::getenv(name)) {
        // Copied into a string before the unset below, since the pointer from getenv need not stay
        // valid after it. A variable that is set but empty is saved too, and comes back as empty
        // rather than unset.
        saved_[name] = value;
      }
      unsetenv(name);
    }
    // Checked last: when it fails, GoogleTest skips the test body but still runs TearDown, which
    // by now has the complete saved environment to put back.
    ASSERT_TRUE(folder_.isValid());
  }
  void TearDown() override {
    // Unset first, because saved_ holds only what existed before: a variable that the test alone
    // introduced would otherwise stay.
    for (const char* name : kVariables) {
      unsetenv(name);
    }
    for (const auto& [name, value] : saved_) {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }

  void Set(const char* Name, const std::string& Value) { setenv(Name, Value.c_str(), 1); }
  std::string Path(const std::string& Name) const {
    return QDir(folder_.path()).filePath(QString::fromStdString(Name)).toStdString();
  }
  std::string Folder() const { return folder_.path().toStdString(); }
  // A Wayland compositor stand-in, at Path(Name).
  TLocalSocket Compositor(const std::string& Name, bool Listening) {
    // Built in place in the caller's variable, as TLocalSocket can be neither copied nor moved.
    // With Listening false the socket file stays on disk after the close, so a connect finds it
    // and is refused.
    return {Path(Name), false, Listening};
  }
  // A folder with something in it that Qt's Wayland plugin would be, for
  // QT_QPA_PLATFORM_PLUGIN_PATH.
  std::string PluginFolder() {
    const std::string plugins = Path("plugins");
    QDir().mkpath(QString::fromStdString(plugins));
    QFile plugin(QString::fromStdString(plugins + "/libqwayland-generic.so"));
    // Opening for writing creates the file, and it stays empty: the tests using it rely on the
    // name alone. EXPECT rather than ASSERT, since ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(plugin.open(QIODevice::WriteOnly));
    return plugins;
  }

 private:
  QTemporaryDir folder_;
  std::map<std::string, std::string> saved_;
};

TEST_F(WindowSystemTest, NothingSetIsNoDisplay) {
  EXPECT_EQ(WindowSystemProblem(), "DISPLAY and WAYLAND_DISPLAY are not set");
}

TEST_F(WindowSystemTest, XDisplayCountsWhenItsServerAnswers) {
  const TXDisplayStandIn live(true);
  Set("DISPLAY", live.Display());
  EXPECT_EQ(WindowSystemProblem(), "");
  // `live` still holds its abstract name, so this one lands on another number. With PID 12345 the
  // search starts at 4000 + 345: if both numbers are free, `live` is :4345 and `dead` :4346.
  const TXDisplayStandIn dead(false);
  Set("DISPLAY", dead.Display());
  EXPECT_EQ(WindowSystemProblem(), "no X server answers at DISPLAY '" + dead.Display() + "'");
  Set("DISPLAY", "not a display");
  EXPECT_EQ(WindowSystemProblem(), "DISPLAY 'not a display' is not an X display name");
  // Another host is the X library's to reach: nothing is sent there from here.
  Set("DISPLAY", "bench-pc.invalid:0");
  EXPECT_EQ(WindowSystemProblem(), "");
}

// DISPLAY=localhost:N, as ssh's X forwarding sets it: TCP port 6000 + N on loopback.
TEST_F(WindowSystemTest, ForwardedXDisplayIsALoopbackPort) {
  // Nothing here calls accept: the kernel completes a connect from the listen queue, which is
  // enough for an answer.
  const TListenSocket listening;
  const TListenSocket refusing({.Backlog = TListenOptions::kHoldOnly});
  ASSERT_TRUE(listening.Ok() && refusing.Ok());
  // A port below 6000 would give a negative display number. Port 40123 becomes
  // "localhost:34123.0"; even 65535 gives 59535, five digits, which is still short of the length
  // the name table rejects.
  ASSERT_GE(listening.Port(), 6000);
  ASSERT_GE(refusing.Port(), 6000);
  Set("DISPLAY", "localhost:" + std::to_string(listening.Port() - 6000) + ".0");
  EXPECT_EQ(WindowSystemProblem(), "");
  const std::string dead = "localhost:" + std::to_string(refusing.Port() - 6000);
  Set("DISPLAY", dead);
  EXPECT_EQ(WindowSystemProblem(), "no X server answers at DISPLAY '" + dead + "'");
}

TEST_F(WindowSystemTest, WaylandCountsWithACompositorAndQtsPlugin) {
  Set("XDG_RUNTIME_DIR", Folder());
  Set("QT_QPA_PLATFORM_PLUGIN_PATH", PluginFolder());
  const TLocalSocket live = Compositor("wayland-live", true);
  const TLocalSocket dead = Compositor("wayland-dead", false);
  ASSERT_TRUE(live.Bound() && dead.Bound());
  Set("WAYLAND_DISPLAY", "wayland-live");
  EXPECT_EQ(WindowSystemProblem(), "");
  Set("WAYLAND_DISPLAY", Path("wayland-live"));  // a path of its own, outside XDG_RUNTIME_DIR
  EXPECT_EQ(WindowSystemProblem(), "");
  Set("WAYLAND_DISPLAY", "wayland-dead");
  EXPECT_EQ(WindowSystemProblem(), "no Wayland compositor answers at '" + Path("wayland-dead") +
                                       "' and DISPLAY is not set");
  // No file exists under this name, unlike "wayland-dead", whose socket file refuses; both must
  // give the same message.
  Set("WAYLAND_DISPLAY", "bogus");
  EXPECT_EQ(WindowSystemProblem(),
            "no Wayland compositor answers at '" + Path("bogus") + "' and DISPLAY is not set");
  // WAYLAND_DISPLAY is still "bogus" from above. A relative name has no folder to be looked up in
  // now, so the message names the missing variable instead of a path.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(WindowSystemProblem(),
            "XDG_RUNTIME_DIR is not set for WAYLAND_DISPLAY 'bogus' and DISPLAY is not set");
}

// Qt tries Wayland first where the environment points at it, and X after it.
TEST_F(WindowSystemTest, DeadWaylandFallsBackToX) {
  Set("XDG_RUNTIME_DIR", Folder());
  // No plugin folder is set in this test, yet the message expected below blames the compositor.
  // That holds on a machine without the plugin only if a dead compositor is reported ahead of a
  // missing plugin.
  Set("WAYLAND_DISPLAY", "bogus");
  const TXDisplayStandIn live(true);
  Set("DISPLAY", live.Display());
  EXPECT_EQ(WindowSystemProblem(), "");
  const TXDisplayStandIn dead(false);
  Set("DISPLAY", dead.Display());
  EXPECT_EQ(WindowSystemProblem(), "no Wayland compositor answers at '" + Path("bogus") +
                                       "' and no X server answers at DISPLAY '" + dead.Display() +
                                       "'");
  // A Wayland session without WAYLAND_DISPLAY: the Wayland library's own default name.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DISPLAY");
  Set("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(WindowSystemProblem(),
            "no Wayland compositor answers at '" + Path("wayland-0") + "' and DISPLAY is not set");
}

TEST_F(WindowSystemTest, CompositorWithoutQtsWaylandPluginIsNoDisplay) {
  // Clearing the environment cannot hide a plugin in Qt's own folder, so the missing-plugin case
  // can be shown only where none is installed.
  const QString installed = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  if (!QDir(installed).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty()) {
    GTEST_SKIP() << "Qt's Wayland plugin is installed here (qt6-wayland)";
  }
  Set("XDG_RUNTIME_DIR", Folder());
  const TLocalSocket live = Compositor("wayland-live", true);
  Set("WAYLAND_DISPLAY", "wayland-live");
  EXPECT_EQ(WindowSystemProblem(),
            "Qt's Wayland plugin is not installed (qt6-wayland) and DISPLAY is not set");
}

// QT_QPA_PLATFORM is the list Qt tries, whatever else is set.
TEST_F(WindowSystemTest, ChosenPlatformIsWhatCounts) {
  const TXDisplayStandIn live(true);
  Set("QT_QPA_PLATFORM", "offscreen");
  EXPECT_EQ(WindowSystemProblem(), "");
  Set("QT_QPA_PLATFORM", "xcb");
  // `live` is already up, but DISPLAY does not name it yet. With xcb alone in the list, the
  // message leaves Wayland out.
  EXPECT_EQ(WindowSystemProblem(), "DISPLAY is not set");
  Set("DISPLAY", live.Display());
  EXPECT_EQ(WindowSystemProblem(), "");
  // The Wayland entry fails, as the fresh folder has no "wayland-0", and the xcb entry then
  // succeeds through `live`. The options after the colon must not keep "xcb" from being
  // recognised.
  Set("QT_QPA_PLATFORM", "wayland;xcb:nomitshm");
  Set("XDG_RUNTIME_DIR", Folder());
  EXPECT_EQ(WindowSystemProblem(), "");
  // DISPLAY still points at the live server, but X is not in the list, so it neither rescues the
  // result nor appears in the message.
  Set("QT_QPA_PLATFORM", "wayland");
  EXPECT_EQ(WindowSystemProblem(), "no Wayland compositor answers at '" + Path("wayland-0") + "'");
}

}  // namespace
