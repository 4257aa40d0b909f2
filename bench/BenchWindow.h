#pragma once
// The utility as an operator runs it, for the benchmarks: the application object and the test
// window on the offscreen platform, pointed at a benchmark host on loopback, with a command file
// chosen through the real Open dialog. RUN is then pressed with Form().Button_Run->Click(), which
// plays the whole run and returns at its end.

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Beep.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "Forms.h"
#include "System.h"
#include "Unit1.h"
#include "support/ControlProbe.h"
#include "support/DialogDriver.h"
#include "support/EventLoopWait.h"

class TBenchWindow {
 public:
  TBenchWindow() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The session's beep and the engine's protocol trace are not what is measured, and would
    // litter the table.
    SetBeepHook([](unsigned) {});
    SetDebugOutputSink([](const std::string&) {});
    // As the utility's start-up does: the log's memory is part of what is measured.
    TuneMemoryForTheLog();
    app_ = std::make_unique<TApplication>();
    app_->SetErrorDisplayHook([this](const std::string& Message) { errors_.push_back(Message); });
    app_->CreateForm(Form1);
    Form1->Show();
    if (!QTest::qWaitForWindowActive(WidgetOf(*Form1))) {
      throw std::runtime_error("the window did not become active");
    }
  }

  ~TBenchWindow() {
    app_.reset();
    Form1 = nullptr;
    SetBeepHook(nullptr);
    SetDebugOutputSink(nullptr);
  }

  TForm1& Form() { return *Form1; }

  // What the error display would have shown.
  const std::vector<std::string>& Errors() const { return errors_; }

  // The Modem IP field names the host; its port stands in for the telnet port.
  void UseHost(std::uint16_t Port) {
    Form1->Edit_IP->SetText("127.0.0.1");
    Form1->TnEmulVT1->SetPort(std::to_string(Port));
  }

  // Writes Content to a file and chooses it with the Open button and the real dialog.
  void ChooseCommandFile(const std::string& Content) {
    const QString path = QDir(folder_.path()).filePath("commands.txt");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(Content.data(), static_cast<qint64>(Content.size())) !=
            static_cast<qint64>(Content.size())) {
      throw std::runtime_error("cannot write the command file");
    }
    out.close();
    ConfirmInDialog(path.toStdString());
    Form1->Button_File->Click();
    if (Form1->CommandFilePath() != path.toStdString()) {
      throw std::runtime_error("the Open dialog did not take the command file");
    }
    // A window manager would give the activation back to the window when the dialog closes; the
    // offscreen platform has none.
    WidgetOf(*Form1)->activateWindow();
    if (!QTest::qWaitForWindowActive(WidgetOf(*Form1))) {
      throw std::runtime_error("the window did not become active again");
    }
  }

 private:
  QTemporaryDir folder_;
  std::unique_ptr<TApplication> app_;
  std::vector<std::string> errors_;
};

// Lets a log's view catch up with its lines (it shows them a portion a frame); false if it has not
// after 30 s.
inline bool ViewShowsTheLog(TRichEdit& Log) {
  const QTextDocument& view = *WidgetOf<QPlainTextEdit>(Log)->document();
  // The empty block after the last line end is no line.
  return WaitUntil([&] { return view.blockCount() - 1 == Log.Lines().Count(); }, 30000);
}
