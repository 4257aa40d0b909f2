// Start-up: the command line, then the test window and its event loop until the window closes,
// or batch mode with no window at all.

#include <cstdio>

#include "Batch.h"
#include "ComCtrls.h"
#include "EventLoop.h"
#include "Exception.h"
#include "Forms.h"
#include "Options.h"
#include "System.h"
#include "Unit1.h"

namespace {

int RunWindow(const TOptions& Options, int& Argc, char** Argv) {
  // Checked before the application object exists: without a display, Qt would abort the program.
  if (!Options.windowSystemNamed && !EnvironmentNamesADisplay()) {
    std::fprintf(stderr,
                 "%s: no display for the window (DISPLAY and WAYLAND_DISPLAY are not set); "
                 "--batch runs without one\n",
                 kProgramName);
    return ExitCodes::kUnavailable;
  }
  TuneMemoryForTheLog();
  TApplication application(&Argc, Argv);
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->UseOptions(Options);
    if (Options.run) {
      // Handled once the main loop runs, after the window has been shown.
      PostToEventLoop([] { Form1->Button_Run->Click(); });
    }
    Application->Run();
  } catch (const Exception& Error) {
    Application->ShowException(Error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  return ExitCodes::kSuccess;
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
      std::fprintf(stderr, "%s: %s\n", kProgramName, request.text.c_str());
      return ExitCodes::kUsage;
    case TCommandLineRequest::TKind::kStart:
      break;
  }
  if (request.options.batch) {
    return RunBatch(request.options, argc, argv);
  }
  return RunWindow(request.options, argc, argv);
}
