#include "Forms.h"

#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>

#include "EventLoop.h"
#include "Exception.h"
#include "GuardedApplication.h"
#include "QtText.h"

TApplication* Application = nullptr;

namespace {

// The Qt application object when the program makes its own.
class TGuardedQtApplication : public TGuardedApplication<QApplication> {
 public:
  TGuardedQtApplication() : TGuardedApplication(argc_, argv_) {}
  using TGuardedApplication::TGuardedApplication;

 private:
  // Without arguments of its own, Qt sees the program's name only.
  static inline char name_[] = "telnet-test-utility";
  static inline char* argvStore_[] = {name_, nullptr};
  static inline int argc_ = 1;
  static inline char** argv_ = argvStore_;
};

QString DisplayQString(const std::string& Text) {
  // A message box breaks lines at LF; a CR in front of it would show as a stray mark.
  QString result = ToQString(Text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

}  // namespace

// Closing the main window is the operator's request to end the application.
class TApplication::TQuitWatcher : public QObject {
 public:
  explicit TQuitWatcher(TApplication* App) : app_(App) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Close && Watched == app_->MainFormWidget()) {
      app_->Terminate();
    }
    return false;
  }

 private:
  TApplication* app_;
};

TApplication::TApplication() : TApplication(nullptr, nullptr) {}

TApplication::TApplication(int* Argc, char** Argv) : TComponent(nullptr) {
  if (QCoreApplication::instance() == nullptr) {
    // Positions, sizes and font heights are all in device-independent pixels, which Qt scales by
    // the screen's exact factor: a window designed at 96 dpi keeps its proportions on any screen.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    ownQtApplication_ = Argc != nullptr ? std::make_unique<TGuardedQtApplication>(*Argc, Argv)
                                        : std::make_unique<TGuardedQtApplication>();
  }
  quitWatcher_ = std::make_unique<TQuitWatcher>(this);
  // The application ends when its main window closes, not when Qt counts no window left (which a
  // modal box or dialog outliving the main window would upset).
  QGuiApplication::setQuitOnLastWindowClosed(false);
  Application = this;
  SetDispatchErrorHandler([this](std::exception_ptr Error) {
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(Exception(""));
    }
  });
}

TApplication::~TApplication() {
  // Forms first, while the Qt application object and the error display still exist.
  DestroyComponents();
  SetDispatchErrorHandler(nullptr);
  if (Application == this) {
    Application = nullptr;
  }
}

void TApplication::Initialize() {
  // The program's icon, built into it: every window shows it (the window manager's icon property,
  // the task bar) whether or not the program was installed with its icon theme files.
  Q_INIT_RESOURCE(ttu_icons);
  QIcon icon;
  QDirIterator renderings(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
  while (renderings.hasNext()) {
    icon.addFile(renderings.next());
  }
  QGuiApplication::setWindowIcon(icon);
  // Wayland matches a window to its desktop entry (and so to the dock's icon) by this name alone.
  QGuiApplication::setDesktopFileName(QStringLiteral(TTU_APP_ID));
}

void TApplication::AddForm(TForm* Form) {
  if (mainForm_ != nullptr) {
    return;
  }
  mainForm_ = Form;
  if (QWidget* w = Form->Widget()) {
    w->installEventFilter(quitWatcher_.get());
  }
}

QWidget* TApplication::MainFormWidget() const {
  return mainForm_ != nullptr ? mainForm_->Widget() : nullptr;
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == mainForm_) {
    mainForm_ = nullptr;
  }
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    mainForm_->Show();
  }
  if (terminated_) {
    return;
  }
  QEventLoop loop;
  runLoop_ = &loop;
  loop.exec();
  runLoop_ = nullptr;
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessagesFor(std::uint32_t TimeoutMs) {
  HandleEventsFor(TimeoutMs);
}

void TApplication::Terminate() {
  terminated_ = true;
  // Only the main loop ends: nested ones, and handlers waiting in HandleMessagesFor, run to their
  // own end first.
  if (runLoop_ != nullptr) {
    runLoop_->exit(0);
  }
}

void TApplication::ShowException(const std::exception& E) {
  const auto* error = dynamic_cast<const Exception*>(&E);
  ShowErrorText(ErrorDisplayText(error != nullptr ? error->Message() : std::string()));
}

void TApplication::SetErrorDisplayHook(std::function<void(const std::string& Message)> Hook) {
  errorDisplayHook_ = std::move(Hook);
}

void TApplication::ShowErrorText(const std::string& Text) {
  if (errorDisplayHook_) {
    errorDisplayHook_(Text);
    return;
  }
  // Events keep being handled while the box is up (its own modal loop), as they do everywhere
  // else; the operator's acknowledgement ends it.
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  DisplayQString(Text), QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
