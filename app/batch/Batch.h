#pragma once
// Batch mode: the run of RUN with no window, no display and no window system, to one host or to
// many at once from one event loop. Each completed reply line goes to standard output as it
// completes; a host's run ends --settle ms after its last piece, or when the host closes; its
// checks are judged, and the outcome (of the one host, or the most serious of many) is the exit
// code.

#include "Options.h"

// Runs the batch and returns the program's exit code. Argc and Argv are the program's own: the
// console application object is made here, after the options were read.
int RunBatch(const TOptions& Options, int& Argc, char** Argv);
