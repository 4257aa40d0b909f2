// The application object on real widgets: the error display and its text, errors raised in
// handlers during the event loop, the responsive wait primitives, and how closing the main window
// ends the program (only once control is back in the main loop).

#include "Forms.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ComCtrls.h"
#include "Exception.h"
#include "StdCtrls.h"
#include "System.h"
#include "support/ControlProbe.h"

namespace {

// The application with its error display captured.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetErrorDisplayHook([this](const std::string& Text) { shown_.push_back(Text); });
  }

  TApplication app_;
  std::vector<std::string> shown_;
};

std::uint32_t MsSince(std::uint32_t Start) {
  return GetTickCount() - Start;
}

TEST_F(ApplicationTest, ErrorDisplayAppendsAPeriodWhenTheLastCharacterSortsAfterIt) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"abc", "abc."},
      {"abc.", "abc."},
      {"abc!", "abc!"},  // '!' sorts before '.'
      {"abc-", "abc-"},  // so does '-', right before it
      {"abc/", "abc/."},
      {"Error 10057 in function Send\r\nSocket is not connected",
       "Error 10057 in function Send\r\nSocket is not connected."},
      {"caf\xE9", "caf\xE9."},  // an 8-bit character sorts after every ASCII one
      {"", ""},
  };
  for (const Case& c : cases) {
    app_.ShowException(Exception(c.message));
  }
  // An error of another class shows with an empty message.
  app_.ShowException(std::runtime_error("not shown"));

  ASSERT_EQ(shown_.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(shown_[i], cases[i].shown) << "message: " << cases[i].message;
  }
  EXPECT_EQ(shown_.back(), "");
}

// The icon built into the program reaches every window, in each size rendered for the desktop.
TEST_F(ApplicationTest, EveryWindowShowsTheProgramsIconInEveryRenderedSize) {
  app_.Initialize();
  QWidget window;
  const QList<QSize> sizes = window.windowIcon().availableSizes();
  for (int side : {16, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side << " px";
  }
}

// On Wayland the desktop entry's name is all that ties the window to its entry and icon.
TEST_F(ApplicationTest, InitializeNamesTheDesktopEntry) {
  app_.Initialize();
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "io.github.ttu.TelnetTestUtility");
}

// A handler that raises during the main loop: the error reaches the display and the loop goes
// on; closing the main window then ends Run.
TEST_F(ApplicationTest, ErrorsInHandlersAreShownAndTheLoopGoesOn) {
  TForm* form = nullptr;
  app_.CreateForm(form);
  ASSERT_EQ(app_.MainForm(), form);
  form->SetBounds(50, 50, 200, 100);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 80, 25);
  int clicks = 0;
  button->OnClick = [&](TComponent* Sender) {
    EXPECT_EQ(Sender, button);
    if (++clicks == 1) {
      throw Exception("connect: unknown host");
    }
    throw std::logic_error("not of the toolkit's class");
  };

  bool closedByTest = false;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(WidgetOf(*form)->isVisible());  // Run showed the main window
    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    QTest::mouseClick(WidgetOf(*button), Qt::LeftButton);
    QTimer::singleShot(0, [&] {
      closedByTest = true;
      WidgetOf(*form)->close();
    });
  });
  QTimer safety;
  safety.callOnTimeout([&] { app_.Terminate(); });
  safety.start(10000);
  app_.Run();

  EXPECT_TRUE(closedByTest);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(shown_, (std::vector<std::string>{"connect: unknown host.", ""}));
}

TEST_F(ApplicationTest, HandleMessagesForHandlesEventsAndWakesForThem) {
  // Nothing pending: 0 returns at once rather than sleeping.
  app_.HandleMessagesFor(0);
  app_.ProcessMessages();

  // A long timeout still returns as soon as an event has been handled.
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  const std::uint32_t start = GetTickCount();
  while (!fired && MsSince(start) < 30000) {
    app_.HandleMessagesFor(30000);
  }
  EXPECT_TRUE(fired);
  EXPECT_LT(MsSince(start), 30000u);

  // The wait as the script run does it: at least its time, with events handled meanwhile.
  bool posted = false;
  bool timer = false;
  QMetaObject::invokeMethod(
      qApp, [&] { posted = true; }, Qt::QueuedConnection);
  QTimer::singleShot(20, [&] { timer = true; });
  constexpr std::uint32_t kWait = 60;
  const std::uint32_t waitStart = GetTickCount();
  for (std::uint32_t elapsed = 0; elapsed < kWait; elapsed = MsSince(waitStart)) {
    app_.HandleMessagesFor(kWait - elapsed);
  }
  EXPECT_GE(MsSince(waitStart), kWait);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(timer);
}

// Closing the main window while a handler waits: the wait runs to its end, a modal box after it
// still comes up, and Run returns only once the handler has returned.
TEST_F(ApplicationTest, ClosingTheMainWindowDuringAWaitEndsTheProgramAfterTheHandler) {
  TForm* form = nullptr;
  app_.CreateForm(form);
  form->SetBounds(50, 50, 200, 100);

  constexpr std::uint32_t kWait = 200;
  std::uint32_t waited = 0;
  bool terminatedInWait = false;
  bool handlerDone = false;
  std::string boxText;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(10, [&] { WidgetOf(*form)->close(); });
    const std::uint32_t start = GetTickCount();
    for (std::uint32_t elapsed = 0; elapsed < kWait; elapsed = MsSince(start)) {
      app_.HandleMessagesFor(kWait - elapsed);
    }
    waited = MsSince(start);
    terminatedInWait = app_.Terminated();
    EXPECT_FALSE(WidgetOf(*form)->isVisible());

    // The real message box: found, read and acknowledged from inside its modal loop.
    app_.SetErrorDisplayHook(nullptr);
    QTimer::singleShot(50, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
          boxText = box->text().toStdString();
          box->accept();
        }
      }
    });
    app_.ShowException(Exception("Error 10057 in function Send\r\nSocket is not connected"));
    handlerDone = true;
  });
  QTimer safety;
  safety.callOnTimeout([&] { app_.Terminate(); });
  safety.start(10000);
  app_.Run();

  EXPECT_TRUE(handlerDone);
  EXPECT_TRUE(terminatedInWait);
  EXPECT_GE(waited, kWait);
  EXPECT_EQ(boxText, "Error 10057 in function Send\nSocket is not connected.");
}

TEST(StandardControls, EditKeepsItsBytesAndReadOnlyRefusesTyping) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 300, 120);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 185, 21);
  int changes = 0;
  edit->OnChange = [&](TComponent*) { ++changes; };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));

  edit->SetText("/home/caf\xC3\xA9/x.txt");
  EXPECT_EQ(edit->Text(), "/home/caf\xC3\xA9/x.txt");
  EXPECT_EQ(changes, 1);

  edit->SetReadOnly(true);
  edit->SetFocus();
  QTest::keyClicks(WidgetOf(*edit), "zz");
  EXPECT_EQ(edit->Text(), "/home/caf\xC3\xA9/x.txt");
  EXPECT_TRUE(edit->Focused());  // a read-only field still takes the focus

  edit->SetReadOnly(false);
  edit->SetText("");
  QTest::keyClicks(WidgetOf(*edit), "10.0.0.1");
  EXPECT_EQ(edit->Text(), "10.0.0.1");
  EXPECT_EQ(changes, 2 + 8);
}

TEST(StandardControls, LabelTakesTheSizeOfItsCaptionInTheFontItShows) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(16, 20, 66, 13);
  label->SetCaption("Command File");
  // The form's font, set after the label is placed, is the one the label inherits.
  form.SetFont(TFont{"MS Sans Serif", -24, false, DEFAULT_CHARSET});

  const QFontMetrics metrics(WidgetOf(*label)->font());
  EXPECT_EQ(WidgetOf(*label)->font().pixelSize(), 24);
  EXPECT_EQ(label->Left(), 16);
  EXPECT_EQ(label->Top(), 20);
  EXPECT_EQ(label->Width(), metrics.horizontalAdvance("Command File"));
  EXPECT_EQ(label->Height(), metrics.height());
  EXPECT_EQ(WidgetOf(*label)->width(), label->Width());
}

TEST(StandardControls, MissingFacesGiveWayToTheDesktopsFontsAtTheSameSize) {
  if (QFontDatabase::hasFamily("MS Sans Serif") || QFontDatabase::hasFamily("Terminal")) {
    GTEST_SKIP() << "this desktop has the designed faces";
  }
  TForm form(nullptr);
  form.SetFont(TFont{"MS Sans Serif", -13, true, CHINESEBIG5_CHARSET});
  const QFont sans = WidgetOf(form)->font();
  EXPECT_EQ(QFontInfo(sans).family(),
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
  EXPECT_EQ(sans.pixelSize(), 13);
  EXPECT_TRUE(sans.bold());

  form.SetFont(TFont{"Terminal", -16, false, DEFAULT_CHARSET});
  const QFont fixed = WidgetOf(form)->font();
  EXPECT_TRUE(QFontInfo(fixed).fixedPitch());
  EXPECT_EQ(fixed.pixelSize(), 16);
  EXPECT_FALSE(fixed.bold());
}

// Tab goes from field to log to button and back; in the log it moves on, never types a tab.
TEST(StandardControls, TabMovesThroughFieldLogAndButton) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 300, 200);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 100, 21);
  auto* log = new TRichEdit(&form);
  log->SetParent(&form);
  log->SetBounds(10, 40, 200, 100);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(120, 10, 80, 25);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));

  EXPECT_TRUE(edit->Focused());
  const std::vector<TWinControl*> expected = {log, button, edit};
  for (TWinControl* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(next->Focused());
  }
  EXPECT_EQ(log->Lines().Count(), 0);
}

}  // namespace
