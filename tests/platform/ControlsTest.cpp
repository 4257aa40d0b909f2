// The control tree on real widgets: ownership against Qt's parenting, the form's active control
// and the keyboard focus, the tab order, and the dispatch guard.

#include "Controls.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Exposes the widget and counts destructions.
class TProbe : public TWinControl {
 public:
  explicit TProbe(TComponent* AOwner, int* Destroyed = nullptr)
      : TWinControl(AOwner), destroyed_(Destroyed) {}
  ~TProbe() override {
    if (destroyed_ != nullptr) {
      ++*destroyed_;
    }
  }
  using TControl::Widget;

 private:
  int* destroyed_;
};

class TProbeForm : public TForm {
 public:
  using TControl::Widget;
  using TForm::TForm;
};

TProbe* Place(TForm& Form, TWinControl* Parent, int TabOrder, bool TabStop,
              int* Destroyed = nullptr) {
  auto* control = new TProbe(&Form, Destroyed);
  control->SetParent(Parent);
  control->SetBounds(10, 10 + 30 * TabOrder, 100, 25);
  control->SetTabOrder(TabOrder);
  control->SetTabStop(TabStop);
  return control;
}

TEST(Controls, GetParentFormWalksUpTheParents) {
  TProbeForm form(nullptr);
  TProbe* panel = Place(form, &form, 0, false);
  TProbe* inner = Place(form, panel, 0, true);
  auto* loose = new TProbe(&form);  // owned by the form but placed nowhere

  EXPECT_EQ(GetParentForm(inner), &form);
  EXPECT_EQ(GetParentForm(panel), &form);
  EXPECT_EQ(GetParentForm(loose), nullptr);
  EXPECT_EQ(GetParentForm(nullptr), nullptr);
  EXPECT_EQ(inner->Widget()->parentWidget(), panel->Widget());
  EXPECT_EQ(form.Controls(), std::vector<TControl*>{panel});
}

class ControlsOnShownForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TProbeForm>(nullptr);
    form_->SetCaption("Focus test");
    form_->SetBounds(50, 50, 300, 200);
    // Created out of tab order, and the first one is no tab stop (like the hidden terminal).
    hidden_ = Place(*form_, form_.get(), 0, false);
    third_ = Place(*form_, form_.get(), 3, true);
    first_ = Place(*form_, form_.get(), 1, true);
    second_ = Place(*form_, form_.get(), 2, true);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
  }

  std::unique_ptr<TProbeForm> form_;
  TProbe* hidden_ = nullptr;
  TProbe* first_ = nullptr;
  TProbe* second_ = nullptr;
  TProbe* third_ = nullptr;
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
  EXPECT_TRUE(hidden_->Widget()->hasFocus());
  EXPECT_FALSE(first_->Focused());

  // Focus moved by other means (here Qt directly) is followed by ActiveControl.
  second_->Widget()->setFocus();
  EXPECT_EQ(form_->ActiveControl(), second_);
  third_->SetFocus();
  EXPECT_EQ(form_->ActiveControl(), third_);
  EXPECT_TRUE(third_->Focused());

  // A control of another form is refused without raising.
  TProbeForm other(nullptr);
  TProbe* stranger = Place(other, &other, 0, true);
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
    TProbeForm form(nullptr);
    TProbe* panel = Place(form, &form, 0, false, &destroyed);
    Place(form, panel, 0, true, &destroyed);
    Place(form, &form, 1, true, &destroyed);
    form.Show();
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(ControlsOwnership, ParentFreedBeforeAControlItDoesNotOwn) {
  auto form = std::make_unique<TProbeForm>(nullptr);
  int destroyed = 0;
  auto child = std::make_unique<TProbe>(nullptr, &destroyed);
  child->SetParent(form.get());
  form->Show();
  form.reset();  // must not take the child's widget with it
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(child->Parent(), nullptr);
  ASSERT_NE(child->Widget(), nullptr);
  EXPECT_FALSE(child->Widget()->isVisible());
  child.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ControlsOwnership, WidgetDeletedBehindTheControlsBack) {
  TProbeForm form(nullptr);
  TProbe* control = Place(form, &form, 0, true);
  delete control->Widget();
  EXPECT_EQ(control->Widget(), nullptr);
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
  using TControl::Widget;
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
  QTest::keyClick(control.Widget(), Qt::Key_A);
  SetDispatchErrorHandler(nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{"handler failed"});

  // A failing error handler is contained as well.
  SetDispatchErrorHandler([](std::exception_ptr) { throw 42; });
  DispatchGuarded([] { throw std::runtime_error("second"); });
  SetDispatchErrorHandler(nullptr);
}

}  // namespace
