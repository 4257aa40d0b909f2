// The information beep: counted through its hook in tests, and harmless without one.

#include "Beep.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Beep, HookReceivesEveryBeepInsteadOfTheSound) {
  std::vector<unsigned> beeps;
  SetBeepHook([&](unsigned Type) { beeps.push_back(Type); });
  EXPECT_TRUE(MessageBeep(MB_ICONINFORMATION));
  EXPECT_TRUE(MessageBeep(MB_ICONINFORMATION));
  SetBeepHook(nullptr);
  EXPECT_EQ(beeps, (std::vector<unsigned>{MB_ICONINFORMATION, MB_ICONINFORMATION}));
}

// Without a sound card or sound theme the beep falls back to the display's bell; either way it
// returns at once and raises nothing.
TEST(Beep, WithoutHookNeverFails) {
  EXPECT_NO_THROW(MessageBeep(MB_ICONINFORMATION));
  EXPECT_NO_THROW(MessageBeep(0x12345));
}

}  // namespace
