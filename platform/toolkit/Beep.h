#pragma once
// The system's message beeps. Each kind of message box has its own sound in the desktop's sound
// theme; when no sound service answers, the display's bell stands in.

#include <functional>

// The beep kinds, numbered as the message-box icon flags they go with.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Starts the sound of the given kind and returns at once; an unknown kind plays the plain bell.
// It never raises and never waits for the sound to end. Returns false only when the hook or the
// sound service raised (the reason goes to standard error). True does not say a sound was heard:
// with no sound service the display's bell stands in, and without a window there is none.
bool MessageBeep(unsigned Type);

// While a hook is set, each MessageBeep calls it with the kind instead of making a sound (tests
// count beeps this way). An empty hook restores the sound.
void SetBeepHook(std::function<void(unsigned Type)> Hook);
