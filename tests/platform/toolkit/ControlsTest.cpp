// The control tree on real widgets: ownership against Qt's parenting, the form's active control
// and the keyboard focus, the tab order, and the dispatch guard.

#include "Controls.h"
#include "support/ControlProbe.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts its destructions.
class TCountedControl : public TWinControl {
 public:
  explicit TCountedControl(TComponent* AOwner, int* Destroyed = nullptr)
      : TWinControl(AOwner), destroyed_(Destroyed) {}
  ~TCountedControl() override {
    if (destroyed_ != nullptr) {
      ++*destroyed_;
    }
  }

 private:
  int* destroyed_;
};

TCountedControl* Place(TForm& Form, TWinControl* Parent, int TabOrder, bool TabStop,
                       int* Destroyed = nullptr) {
  auto* control = new TCountedControl(&Form, Destroyed);
  control->SetParent(Parent);
  control->SetBounds(10, 10 + 30 * TabOrder, 100, 25);
  control->SetTabOrder(TabOrder);
  control->SetTabStop(TabStop);
  return control;
}

TEST(Controls, GetParentFormWalksUpTheParents) {
  TForm form(nullptr);
  TCountedControl* panel = Place(form, &form, 0, false);
  TCountedControl* inner = Place(form, panel, 0, true);
  auto* loose = new TCountedControl(&form);  // owned by the form but placed nowhere

  EXPECT_EQ(GetParentForm(inner), &form);
  EXPECT_EQ(GetParentForm(panel), &form);
  EXPECT_EQ(GetParentForm(loose), nullptr);
  EXPECT_EQ(GetParentForm(nullptr), nullptr);
  EXPECT_EQ(WidgetOf(*inner)->parentWidget(), WidgetOf(*panel));
  EXPECT_EQ(form.Controls(), std::vector<TControl*>{panel});
}

class ControlsOnShownForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetCaption("Focus test");
    form_->SetBounds(50, 50, 300, 200);
    // Created out of tab order, and the first one is no tab stop (like the hidden terminal).
    hidden_ = Place(*form_, form_.get(), 0, false);
    third_ = Place(*form_, form_.get(), 3, true);
    first_ = Place(*form_, form_.get(), 1, true);
    second_ = Place(*form_, form_.get(), 2, true);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form_)));
  }

  std::unique_ptr<TForm> form_;
  TCountedControl* hidden_ = nullptr;
  TCountedControl* first_ = nullptr;
  TCountedControl* second_ = nullptr;
  TCountedControl* third_ = nullptr;
};

TEST_F(ControlsOnShownForm, FirstFocusAndTabFollowTabOrderSkippingNonTabStops) {
  EXPECT_TRUE(first_->Focused());
  EXPECT_EQ(form_->ActiveControl(), first_);
  std::vector<TWinControl*> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(form_->ActiveControl());
  }
  EXPECT_EQ(visited, (std::vector<TWinControl*>{second_, third_, first_}));
}

TEST_F(ControlsOnShownForm, SetActiveControlGivesFocusEvenToNonTabStop) {
  form_->SetActiveControl(hidden_);
  EXPECT_EQ(form_->ActiveControl(), hidden_);
  EXPECT_TRUE(hidden_->Focused());
  EXPECT_TRUE(WidgetOf(*hidden_)->hasFocus());
  EXPECT_FALSE(first_->Focused());

  // Focus moved by other means (here Qt directly) is followed by ActiveControl.
  WidgetOf(*second_)->setFocus();
  EXPECT_EQ(form_->ActiveControl(), second_);
  third_->SetFocus();
  EXPECT_EQ(form_->ActiveControl(), third_);
  EXPECT_TRUE(third_->Focused());

  // A control of another form is refused without raising.
  TForm other(nullptr);
  TCountedControl* stranger = Place(other, &other, 0, true);
  form_->SetActiveControl(stranger);
  EXPECT_EQ(form_->ActiveControl(), third_);
}

TEST_F(ControlsOnShownForm, DestroyingTheActiveControlClearsIt) {
  form_->SetActiveControl(second_);
  delete second_;
  EXPECT_EQ(form_->ActiveControl(), nullptr);
  EXPECT_EQ(form_->Controls().size(), 3u);
}

TEST(ControlsOwnership, FormFreesItsControlsOnce) {
  int destroyed = 0;
  {
    TForm form(nullptr);
    TCountedControl* panel = Place(form, &form, 0, false, &destroyed);
    Place(form, panel, 0, true, &destroyed);
    Place(form, &form, 1, true, &destroyed);
    form.Show();
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(ControlsOwnership, ParentFreedBeforeAControlItDoesNotOwn) {
  auto form = std::make_unique<TForm>(nullptr);
  int destroyed = 0;
  auto child = std::make_unique<TCountedControl>(nullptr, &destroyed);
  child->SetParent(form.get());
  form->Show();
  form.reset();  // must not take the child's widget with it
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(child->Parent(), nullptr);
  ASSERT_NE(WidgetOf(*child), nullptr);
  EXPECT_FALSE(WidgetOf(*child)->isVisible());
  child.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ControlsOwnership, WidgetDeletedBehindTheControlsBack) {
  TForm form(nullptr);
  TCountedControl* control = Place(form, &form, 0, true);
  delete WidgetOf(*control);
  EXPECT_EQ(WidgetOf(*control), nullptr);
  // Everything still works, just with nothing on screen.
  control->SetBounds(1, 2, 3, 4);
  control->Repaint();
  control->SetFocus();
  EXPECT_FALSE(control->Focused());
  EXPECT_EQ(control->Left(), 1);
}

// A handler that raises out of a Qt event must not cross Qt's dispatch.
class TThrowingControl : public TWinControl {
 public:
  using TWinControl::TWinControl;

 protected:
  bool HandleEvent(QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      throw std::runtime_error("handler failed");
    }
    return TWinControl::HandleEvent(Event);
  }
};

TEST(ControlsDispatch, ErrorsInEventHandlersGoToTheErrorHandler) {
  std::vector<std::string> reported;
  SetDispatchErrorHandler([&](std::exception_ptr Error) {
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& e) {
      reported.emplace_back(e.what());
    }
  });
  TThrowingControl control(nullptr);
  QTest::keyClick(WidgetOf(control), Qt::Key_A);
  SetDispatchErrorHandler(nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{"handler failed"});

  // A failing error handler is contained as well.
  SetDispatchErrorHandler([](std::exception_ptr) { throw 42; });
  DispatchGuarded([] { throw std::runtime_error("second"); });
  SetDispatchErrorHandler(nullptr);
}

}  // namespace
