#pragma once
// The test window as the program starts it: the window and its event loop until it closes.

#include "Options.h"

// Shows the window set up by Options and returns the program's exit code when it closes: 69 with
// a message when there is no display to show it on. Argc and Argv are the program's own: the
// application object is made here, after the options were read.
int RunWindow(const TOptions& Options, int& Argc, char** Argv);
