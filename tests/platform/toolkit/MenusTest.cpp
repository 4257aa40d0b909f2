// The popup menu on real widgets: Popup shows the items at a control's point and returns at once,
// a chosen item's OnClick runs from the event loop after the menu has closed, and a choice still
// pending when the menu is freed is dropped.

#include "Menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "ExtCtrls.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

namespace {

// The recent runs shown from a status panel: a list of texts, and one choice at the end.
class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 300, 100);
    panel_ = new TPanel(form_.get());
    panel_->SetParent(form_.get());
    panel_->SetBounds(0, 70, 300, 30);
    menu_ = new TPopupMenu(form_.get());
    menu_->Add("12:03:44 PASS AT&F init.tts", false);
    menu_->Add("12:01:10 FAIL\tmodem.lan:23", false);
    menu_->Add("Clear the list", true, [this](TComponent* Sender) {
      chosen_.push_back(Sender);
      menuOpenInHandler_ = QApplication::activePopupWidget() != nullptr;
    });
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form_)));
  }

  // The menu on screen, once Popup has returned.
  QMenu* Shown() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  void Choose(QMenu* Menu, int Index) {
    QAction* action = Menu->actions().at(Index);
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(action).center());
  }

  std::unique_ptr<TForm> form_;
  TPanel* panel_ = nullptr;
  TPopupMenu* menu_ = nullptr;
  std::vector<TComponent*> chosen_;
  bool menuOpenInHandler_ = true;
};

TEST_F(PopupMenuTest, PopupShowsTheItemsAtThePointAndReturnsAtOnce) {
  menu_->Popup(*panel_, 10, 0);  // a nested loop would not return while the menu is open
  QMenu* menu = Shown();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->pos(), WidgetOf(*panel_)->mapToGlobal(QPoint(10, 0)));
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  // Shown as they are: an '&' stays, a tab is a blank.
  EXPECT_EQ(actions[0]->iconText().toStdString(), "12:03:44 PASS AT&F init.tts");
  EXPECT_EQ(actions[1]->iconText().toStdString(), "12:01:10 FAIL modem.lan:23");
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_FALSE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[2]->isEnabled());
  EXPECT_EQ(menu_->Count(), 3);
  EXPECT_EQ(menu_->Caption(1), "12:01:10 FAIL\tmodem.lan:23");

  // Escape closes it and runs nothing.
  QTest::keyClick(menu, Qt::Key_Escape);
  EXPECT_EQ(Shown(), nullptr);
  ProcessEventsFor(20);
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(PopupMenuTest, AChosenItemsOnClickRunsOnceAfterTheMenuHasClosed) {
  menu_->Popup(*panel_, 10, 0);
  ASSERT_NE(Shown(), nullptr);
  Choose(Shown(), 2);
  EXPECT_EQ(Shown(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<TComponent*>{menu_});
  EXPECT_FALSE(menuOpenInHandler_);

  // The menu shows the items of the moment it pops up; a second Popup replaces an open one.
  menu_->Clear();
  EXPECT_EQ(menu_->Count(), 0);
  menu_->Add("first");
  menu_->Popup(*panel_, 0, 0);
  menu_->Add("second");
  menu_->Popup(*panel_, 20, 0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->actions().size(), 2);
  EXPECT_EQ(Shown()->pos(), WidgetOf(*panel_)->mapToGlobal(QPoint(20, 0)));
  QTest::keyClick(Shown(), Qt::Key_Escape);
  ProcessEventsFor(20);
  EXPECT_EQ(chosen_.size(), 1u);
  EXPECT_THROW(menu_->Caption(2), Exception);
  EXPECT_THROW(menu_->Caption(-1), Exception);
}

TEST_F(PopupMenuTest, AChoiceStillPendingWhenTheMenuIsFreedIsDropped) {
  menu_->Popup(*panel_, 10, 0);
  ASSERT_NE(Shown(), nullptr);
  Choose(Shown(), 2);
  delete menu_;
  ProcessEventsFor(20);
  EXPECT_TRUE(chosen_.empty());
}

}  // namespace
