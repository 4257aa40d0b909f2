#pragma once
// Batch mode: the run of RUN with no window, no display and no window system. Each completed
// reply line goes to standard output as it completes; the run ends --settle ms after the last
// piece, or when the host closes; the checks are judged and the outcome is the exit code.

#include "Options.h"

// Runs the batch and returns the program's exit code. Argc and Argv are the program's own: the
// console application object is made here, after the options were read.
int RunBatch(const TOptions& Options, int& Argc, char** Argv);
