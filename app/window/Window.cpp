#include "Window.h"

#include "ComCtrls.h"
#include "EventLoop.h"
#include "Exception.h"
#include "Forms.h"
#include "System.h"
#include "Unit1.h"
#include "WindowSystem.h"

int RunWindow(const TOptions& Options, int& Argc, char** Argv) {
  // Checked before the application object exists: without a display it can use, Qt would abort
  // the program.
  if (!Options.windowSystemNamed) {
    if (const std::string problem = WindowSystemProblem(); !problem.empty()) {
      Complain("no display for the window (" + problem + "); --batch runs without one");
      return ExitCodes::kUnavailable;
    }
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
