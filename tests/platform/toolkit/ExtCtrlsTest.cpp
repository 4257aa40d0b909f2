// The panel on real widgets: a click on it or through a label on it, what is no click, and that it
// never takes the focus from the control that has it.

#include "ExtCtrls.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StdCtrls.h"
#include "support/ControlProbe.h"

namespace {

// A status line as a window has it: a bevelled panel along the bottom with a label over most of
// it, and a field above that has the focus.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 300, 100);
    edit_ = new TEdit(form_.get());
    edit_->SetParent(form_.get());
    edit_->SetBounds(10, 10, 100, 21);
    panel_ = new TPanel(form_.get());
    panel_->SetParent(form_.get());
    panel_->SetBounds(0, 70, 300, 30);
    panel_->SetBevel(true);
    label_ = new TLabel(form_.get());
    label_->SetParent(panel_);
    label_->SetAutoSize(false);
    label_->SetBounds(4, 4, 200, 22);
    label_->SetCaption("Finished: 12 lines in 6.8 s");
    panel_->OnClick = [this](TComponent* Sender) { senders_.push_back(Sender); };
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form_)));
    ASSERT_TRUE(edit_->Focused());
  }

  QWidget* Panel() const { return WidgetOf(*panel_); }
  QWidget* Label() const { return WidgetOf(*label_); }

  std::unique_ptr<TForm> form_;
  TEdit* edit_ = nullptr;
  TPanel* panel_ = nullptr;
  TLabel* label_ = nullptr;
  std::vector<TComponent*> senders_;
};

TEST_F(PanelTest, ALeftClickOnThePanelOrThroughItsLabelRaisesOnClick) {
  QTest::mouseClick(Label(), Qt::LeftButton);
  EXPECT_EQ(senders_, std::vector<TComponent*>{panel_});
  QTest::mouseClick(Panel(), Qt::LeftButton, {}, QPoint(280, 15));  // beside the label
  EXPECT_EQ(senders_.size(), 2u);
  // Neither took the focus from the field.
  EXPECT_TRUE(edit_->Focused());
  EXPECT_EQ(form_->ActiveControl(), edit_);
}

TEST_F(PanelTest, OnlyALeftPressAndReleaseOverThePanelIsAClick) {
  QTest::mouseClick(Label(), Qt::RightButton);
  QTest::mouseClick(Panel(), Qt::MiddleButton, {}, QPoint(280, 15));
  // Pressed on the label and let go over the field: the operator changed their mind.
  QTest::mousePress(Label(), Qt::LeftButton);
  QTest::mouseRelease(Label(), Qt::LeftButton, {},
                      Label()->mapFrom(WidgetOf(*form_), QPoint(50, 20)));
  EXPECT_TRUE(senders_.empty());

  // Without a handler a click does nothing at all.
  panel_->OnClick = nullptr;
  QTest::mouseClick(Label(), Qt::LeftButton);
  EXPECT_TRUE(senders_.empty());
}

TEST_F(PanelTest, NeverTakesTheFocus) {
  EXPECT_FALSE(panel_->CanFocus());
  const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"SetFocus", [&] { panel_->SetFocus(); }},
      {"SetActiveControl", [&] { form_->SetActiveControl(panel_); }},
      {"a click", [&] { QTest::mouseClick(Panel(), Qt::LeftButton, {}, QPoint(280, 15)); }},
      {"Tab after SetTabStop",
       [&] {
         panel_->SetTabStop(true);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
       }},
  };
  for (const auto& [name, attempt] : attempts) {
    attempt();
    EXPECT_TRUE(edit_->Focused()) << name;
    EXPECT_EQ(form_->ActiveControl(), edit_) << name;
  }
}

// The tip the operator sees when the mouse rests at At over Widget, or empty when none shows.
std::string TipAt(QWidget* Widget, QPoint At) {
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, At, Widget->mapToGlobal(At));
  QApplication::sendEvent(Widget, &help);
  const std::string tip = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
  QToolTip::hideText();
  return tip;
}

TEST_F(PanelTest, ItsHintShowsOverThePanelAndOverALabelWithoutOne) {
  EXPECT_EQ(TipAt(Label(), QPoint(5, 5)), "");
  panel_->SetHint("Click for the recent runs");
  EXPECT_EQ(panel_->Hint(), "Click for the recent runs");
  EXPECT_EQ(TipAt(Label(), QPoint(5, 5)), "Click for the recent runs");
  EXPECT_EQ(TipAt(Panel(), QPoint(280, 15)), "Click for the recent runs");
  label_->SetHint("Finished at 12:03:44");
  EXPECT_EQ(TipAt(Label(), QPoint(5, 5)), "Finished at 12:03:44");
}

}  // namespace
