#pragma once
// The application object: it owns the program's forms, runs the event loop and shows the errors
// that handlers raise.
//
// Event loops. Run() runs the one main loop. ProcessMessages() and HandleMessagesFor() handle
// events from inside a handler without a loop of their own; modal boxes and dialogs run nested
// loops. A request to end the application (Terminate(), which closing the main window calls) is
// recorded at once, but only the main loop acts on it: a handler waiting through
// HandleMessagesFor keeps waiting to its own end, a modal box or dialog stays up until the
// operator closes it, and Run() returns once control is back in its loop. (Qt's own quit would
// instead end every nested loop at once, so the application never uses it.)
//
// Errors. At creation the application points the dispatch error handler (DispatchGuard.h) at its
// error display, so an error raised by any handler that a toolkit event runs is shown there and
// the program goes on.

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "Controls.h"

class QEventLoop;

class TApplication : public TComponent {
 public:
  // Makes the global Application point here. Uses the Qt application object that already exists
  // (tests make their own) or creates one, which then never reads the command line.
  TApplication();
  // The same, but a Qt application object it creates sees the program's arguments and takes
  // Qt's own options (-platform, -style, ...) out of them. Argc and Argv must outlive it.
  TApplication(int* Argc, char** Argv);
  // Frees the forms first, then the Qt application object when it made it.
  ~TApplication() override;

  // Prepares the application before any window exists: sets the icon every window shows.
  void Initialize();

  // Creates a form owned by the application and stores it in Form before anything else can see
  // it. The first form created becomes the main window, which Run() shows.
  template <class T>
  requires std::derived_from<T, TForm>
  void CreateForm(T*& Form) {
    Form = new T(this);
    AddForm(Form);
  }
  TForm* MainForm() const { return mainForm_; }

  // Forgets the main form when it is freed before the application.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Shows the main window and handles events until the application is asked to end. Returns at
  // once when that request came before.
  void Run();

  // Handles every event that is waiting, then returns; returns at once when none is waiting.
  void ProcessMessages();
  // Handles every event that is waiting. When none was, sleeps until an event arrives or TimeoutMs
  // milliseconds have passed, and handles what arrived. 0 is ProcessMessages(). It may return
  // before TimeoutMs has passed: a caller that must wait a given time loops on the clock.
  void HandleMessagesFor(std::uint32_t TimeoutMs);

  // Asks the application to end (see the top of this header).
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The error display: the message of an Exception, or an empty message for any other error, as
  // ErrorDisplayText (Exception.h) words it. Shown in a modal message box; returns when the
  // operator has acknowledged it.
  void ShowException(const std::exception& E);
  // Test seam: when set, the hook receives the display text instead of a message box being shown.
  // An empty hook restores the message box.
  void SetErrorDisplayHook(std::function<void(const std::string& Message)> Hook);

 private:
  class TQuitWatcher;

  void AddForm(TForm* Form);
  QWidget* MainFormWidget() const;
  void ShowErrorText(const std::string& Text);

  std::unique_ptr<QObject> ownQtApplication_;
  std::unique_ptr<TQuitWatcher> quitWatcher_;
  QEventLoop* runLoop_ = nullptr;
  std::function<void(const std::string&)> errorDisplayHook_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// The one application object of the program, set while a TApplication exists.
extern TApplication* Application;
