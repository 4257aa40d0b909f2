// The control tree on real widgets: ownership against Qt's parenting, the form's active control
// and the keyboard focus, the tab order, the dispatch guard, the anchors that make a layout grow
// with its window, and the colours.

#include "Controls.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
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

// --- Anchors ------------------------------------------------------------------------------------

struct TBounds {
  std::int32_t left, top, width, height;
  bool operator==(const TBounds&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TBounds& B) {
  return Out << "(" << B.left << ", " << B.top << ", " << B.width << " x " << B.height << ")";
}

// The bounds the control says it has, after checking that its widget is where it says.
TBounds BoundsOf(const TControl& Control) {
  const TBounds bounds{Control.Left(), Control.Top(), Control.Width(), Control.Height()};
  const QRect geometry = WidgetOf(Control)->geometry();
  EXPECT_EQ((TBounds{geometry.x(), geometry.y(), geometry.width(), geometry.height()}), bounds);
  return bounds;
}

// A shown form of 300 x 200 with a control for each way of anchoring it, and a status panel along
// its bottom whose label stretches with it, as the operator resizes the window.
class AnchorsTest : public ::testing::Test {
 protected:
  struct Case {
    const char* name;
    TAnchors anchors;
    TBounds designed;  // on the form as designed, 300 x 200
    TBounds grown;     // on the form grown by 200 x 100
  };
  static constexpr TBounds kDesigned{20, 30, 100, 40};
  static constexpr Case kCases[] = {
      {"left top (default)", akLeft | akTop, kDesigned, kDesigned},
      {"all four: stretches", akLeft | akTop | akRight | akBottom, kDesigned, {20, 30, 300, 140}},
      {"right top: moves right", akRight | akTop, kDesigned, {220, 30, 100, 40}},
      {"left bottom: moves down", akLeft | akBottom, kDesigned, {20, 130, 100, 40}},
      {"right bottom: moves both ways", akRight | akBottom, kDesigned, {220, 130, 100, 40}},
      {"no side across: keeps its left", akTop, kDesigned, kDesigned},
      {"none at all: stays", 0, kDesigned, kDesigned},
  };

  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 300, 200);
    for (const Case& c : kCases) {
      auto* control = new TWinControl(form_.get());
      control->SetParent(form_.get());
      control->SetBounds(c.designed.left, c.designed.top, c.designed.width, c.designed.height);
      control->SetAnchors(c.anchors);
      controls_.push_back(control);
    }
    panel_ = new TPanel(form_.get());
    panel_->SetParent(form_.get());
    panel_->SetBounds(0, 180, 300, 20);
    panel_->SetAnchors(akLeft | akRight | akBottom);
    status_ = new TLabel(form_.get());
    status_->SetParent(panel_);
    status_->SetAutoSize(false);
    status_->SetBounds(4, 2, 292, 16);
    status_->SetAnchors(akLeft | akTop | akRight);
    button_ = new TWinControl(form_.get());
    button_->SetParent(panel_);
    button_->SetBounds(250, 2, 40, 16);
    button_->SetAnchors(akRight | akTop);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form_)));
  }

  // As the operator does it: the window's client area takes the new size.
  void ResizeWindow(int Width, int Height) {
    WidgetOf(*form_)->resize(Width, Height);
    ASSERT_TRUE(WaitUntil([&] { return form_->Width() == Width && form_->Height() == Height; }));
  }

  void ExpectAll(TBounds Case::*Expected, const char* When) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      EXPECT_EQ(BoundsOf(*controls_[i]), kCases[i].*Expected) << kCases[i].name << ", " << When;
    }
  }

  std::unique_ptr<TForm> form_;
  std::vector<TControl*> controls_;
  TPanel* panel_ = nullptr;
  TLabel* status_ = nullptr;
  TWinControl* button_ = nullptr;
};

TEST_F(AnchorsTest, ControlsFollowTheEdgesTheyAreAnchoredTo) {
  ExpectAll(&Case::designed, "as designed");
  ResizeWindow(500, 300);
  ExpectAll(&Case::grown, "grown");
  // The panel on the form, and the controls on the panel in turn.
  EXPECT_EQ(BoundsOf(*panel_), (TBounds{0, 280, 500, 20}));
  EXPECT_EQ(BoundsOf(*status_), (TBounds{4, 2, 492, 16}));
  EXPECT_EQ(BoundsOf(*button_), (TBounds{450, 2, 40, 16}));

  // Shrunk below what the stretched control needs, then back: the distances are those taken,
  // not worn down by the resizes on the way.
  ResizeWindow(60, 50);
  EXPECT_EQ(controls_[1]->Width(), 0);
  ResizeWindow(300, 200);
  ExpectAll(&Case::designed, "back as designed");
  EXPECT_EQ(BoundsOf(*status_), (TBounds{4, 2, 292, 16}));
  EXPECT_EQ(BoundsOf(*button_), (TBounds{250, 2, 40, 16}));
}

// The program resizes the shown window (a test script's layout widens it) and places its
// controls for that size at once; the operator then resizes it further.
TEST_F(AnchorsTest, AShownWindowResizedByTheProgramTakesItsControlsAlong) {
  form_->SetBounds(40, 40, 500, 300);
  EXPECT_EQ(form_->Width(), 500);
  EXPECT_EQ(form_->Height(), 300);
  EXPECT_EQ(WidgetOf(*form_)->size(), QSize(500, 300));
  ExpectAll(&Case::grown, "after SetBounds");
  auto* late = new TWinControl(form_.get());
  late->SetParent(form_.get());
  late->SetBounds(10, 10, 480, 20);
  late->SetAnchors(akLeft | akTop | akRight);
  ResizeWindow(600, 300);
  EXPECT_EQ(late->Width(), 580);
}

// The distances are taken again by SetBounds, SetAnchors and SetParent, against the parent's size
// at that moment.
TEST_F(AnchorsTest, DistancesAreThoseOfTheLatestPlacing) {
  ResizeWindow(500, 300);
  TControl* mover = controls_[2];      // right top
  mover->SetBounds(380, 30, 100, 40);  // 20 from the right edge now
  TControl* stretcher = controls_[1];
  stretcher->SetAnchors(akLeft | akTop | akRight);  // 180 from the right edge now
  auto* late = new TWinControl(form_.get());
  late->SetBounds(400, 10, 50, 10);
  late->SetAnchors(akRight);
  late->SetParent(form_.get());  // 50 from the right edge now

  ResizeWindow(400, 200);
  EXPECT_EQ(BoundsOf(*mover), (TBounds{280, 30, 100, 40}));
  EXPECT_EQ(BoundsOf(*stretcher), (TBounds{20, 30, 200, 140}));
  EXPECT_EQ(BoundsOf(*late), (TBounds{300, 10, 50, 10}));
}

// A parent resized by the program while its widget is hidden (and so without its resize event
// until shown): the children's bounds follow at once.
TEST(Anchors, ChildrenOfAHiddenParentFollowItsSetBounds) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 300, 200);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 300, 40);
  auto* label = new TLabel(&form);
  label->SetParent(panel);
  label->SetAutoSize(false);
  label->SetBounds(200, 10, 90, 20);
  label->SetAnchors(akRight | akTop);

  panel->SetWidth(400);
  EXPECT_EQ(BoundsOf(*label), (TBounds{300, 10, 90, 20}));
  form.SetBounds(50, 50, 200, 200);  // the panel keeps its anchors' default: it stays 400 wide
  EXPECT_EQ(BoundsOf(*label), (TBounds{300, 10, 90, 20}));
}

// --- Colours ------------------------------------------------------------------------------------

QColor PixelAt(QWidget* Widget, QPoint At) {
  return Widget->grab().toImage().pixelColor(At);
}

TEST(Colors, ThePanelFillsItsBackgroundInTheColourAskedFor) {
  struct Case {
    TColor color;
    QColor shown;
  };
  // Red in the low byte, blue in the high one.
  const Case cases[] = {
      {clRed, QColor(255, 0, 0)},      {clMaroon, QColor(128, 0, 0)},
      {clGreen, QColor(0, 128, 0)},    {clYellow, QColor(255, 255, 0)},
      {clGray, QColor(128, 128, 128)}, {0x00804020, QColor(0x20, 0x40, 0x80)},
  };
  TForm form(nullptr);
  form.SetBounds(50, 50, 200, 100);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 10, 100, 50);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
  const QColor own = PixelAt(WidgetOf(*panel), QPoint(50, 25));
  for (const Case& c : cases) {
    panel->SetColor(c.color);
    EXPECT_EQ(panel->Color(), c.color);
    EXPECT_EQ(PixelAt(WidgetOf(*panel), QPoint(50, 25)), c.shown) << std::hex << c.color;
  }
  panel->SetColor(clDefault);
  EXPECT_EQ(PixelAt(WidgetOf(*panel), QPoint(50, 25)), own);
}

TEST(Colors, AFontColourBecomesTheTextColourAndDefaultInheritsAgain) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  auto* label = new TLabel(&form);
  label->SetParent(panel);
  const QColor inherited = WidgetOf(*label)->palette().color(QPalette::WindowText);

  label->SetFont(TFont{"", 0, true, DEFAULT_CHARSET, clMaroon});
  const QPalette palette = WidgetOf(*label)->palette();
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    EXPECT_EQ(palette.color(QPalette::Active, role), QColor(128, 0, 0)) << role;
  }
  EXPECT_TRUE(WidgetOf(*label)->font().bold());
  // The colour of the text only: the panel's background, set later, still shows through.
  panel->SetColor(clYellow);
  EXPECT_EQ(WidgetOf(*label)->palette().color(QPalette::Window), QColor(255, 255, 0));
  EXPECT_FALSE(WidgetOf(*label)->autoFillBackground());

  label->SetFont(TFont{"", 0, true, DEFAULT_CHARSET});
  EXPECT_EQ(WidgetOf(*label)->palette().color(QPalette::WindowText), inherited);
}

}  // namespace
