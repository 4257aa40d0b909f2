// The window where no display answers, in each form it takes: DISPLAY naming an X display with
// no server, a Wayland display that names no compositor with no DISPLAY, and both in a Wayland
// session. Each is the one-line refusal, exit 69 and the hint at --batch, never Qt's abort.
// (Neither variable set is BatchTest's WindowWithNoDisplayIsOneLineAndExit69.)

#include "UtilityRun.h"
#include "support/LocalSocket.h"

namespace {

struct TNoDisplayCase {
  const char* name;
  bool deadX;           // DISPLAY names a display with no server
  const char* wayland;  // WAYLAND_DISPLAY, in XDG_RUNTIME_DIR; nullptr: not set
  bool waylandSession;  // XDG_SESSION_TYPE=wayland
};

class NoDisplayTest : public BatchFixture, public ::testing::WithParamInterface<TNoDisplayCase> {};

TEST_P(NoDisplayTest, IsOneLineAndExit69) {
  const TNoDisplayCase& form = GetParam();
  QProcessEnvironment environment = WithoutDisplay();
  const TXDisplayStandIn dead(false);
  ASSERT_TRUE(dead.Ok());
  const std::string display = dead.Display();
  std::string reason;
  const QString runtime = folder.path();
  environment.insert("XDG_RUNTIME_DIR", runtime);
  if (form.wayland != nullptr) {
    environment.insert("WAYLAND_DISPLAY", form.wayland);
    reason = "no Wayland compositor answers at '" + PathOf(form.wayland) + "'";
  }
  if (form.waylandSession) {
    environment.insert("XDG_SESSION_TYPE", "wayland");
  }
  if (form.deadX) {
    environment.insert("DISPLAY", QString::fromStdString(display));
    reason += std::string(reason.empty() ? "" : " and ") + "no X server answers at DISPLAY '" +
              display + "'";
  } else {
    reason += " and DISPLAY is not set";
  }
  const auto started = Clock::now();
  const TOutcome outcome = RunUtility({"--host", "127.0.0.1", "--run"}, {}, environment);
  EXPECT_EQ(outcome.exitCode, 69) << outcome.err;
  EXPECT_EQ(outcome.err, "telnet-test-utility: no display for the window (" + reason +
                             "); --batch runs without one\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "the check waited";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NoDisplayTest,
    ::testing::Values(TNoDisplayCase{"DeadXDisplay", true, nullptr, false},
                      TNoDisplayCase{"BogusWaylandDisplay", false, "bogus", false},
                      TNoDisplayCase{"WaylandSessionWithBothDead", true, "wayland-0", true}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
