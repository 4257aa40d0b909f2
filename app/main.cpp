// Start-up: the command line, then the test window and its event loop until the window closes,
// or batch mode with no window at all, or --check, which only reads the files. A build without the
// window (TTU_WINDOW off) runs batch mode only.

#include <cstdio>

#include "Batch.h"
#include "Check.h"
#include "Options.h"
#include "System.h"
#ifdef TTU_WITH_WINDOW
#include "Window.h"
#endif

namespace {

int StartWindow(const TOptions& Options, int& Argc, char** Argv) {
#ifdef TTU_WITH_WINDOW
  return RunWindow(Options, Argc, Argv);
#else
  (void)Options, (void)Argc, (void)Argv;
  Complain("this build has no window; --batch runs without one");
  return ExitCodes::kUnavailable;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  // The options are read before any application object exists: help, version and usage errors
  // need no display, and batch mode never makes one that would.
  const TCommandLineRequest request = ReadCommandLine(argc, argv);
  switch (request.kind) {
    case TCommandLineRequest::TKind::kHelp:
    case TCommandLineRequest::TKind::kVersion:
      std::fputs(request.text.c_str(), stdout);
      return ExitCodes::kSuccess;
    case TCommandLineRequest::TKind::kUsageError:
      Complain(request.text);
      return ExitCodes::kUsage;
    case TCommandLineRequest::TKind::kStart:
      break;
  }
  // A check connects to nothing: it needs no application object, with --batch or without.
  if (request.options.check) {
    return RunCheck(request.options);
  }
  if (request.options.batch) {
    return RunBatch(request.options, argc, argv);
  }
  return StartWindow(request.options, argc, argv);
}
