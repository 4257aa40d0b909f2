#include "Controls.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <iterator>

#include "QtColor.h"
#include "QtText.h"

// --- The bridge from widget events to the control ------------------------------------------

class TControlEventFilter : public QObject {
 public:
  explicit TControlEventFilter(TControl* Control) : control_(Control) {}
  void Detach() { control_ = nullptr; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (control_ == nullptr || Watched != control_->Widget()) {
      return false;
    }
    bool handled = false;
    DispatchGuarded([&] { handled = control_->HandleEvent(Event); });
    return handled;
  }

 private:
  TControl* control_;
};

struct TControl::Impl {
  QPointer<QWidget> widget;
  std::unique_ptr<TControlEventFilter> filter;
};

// --- TControl -----------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TControl(AOwner, new QWidget()) {}

TControl::TControl(TComponent* AOwner, QWidget* AWidget)
    : TComponent(AOwner), d_(std::make_unique<Impl>()) {
  AttachWidget(AWidget);
}

TControl::~TControl() {
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
    parent_ = nullptr;
  }
  d_->filter->Detach();
  // A widget that Qt already deleted is null here; anything else is ours to delete.
  delete d_->widget.data();
}

void TControl::AttachWidget(QWidget* AWidget) {
  d_->widget = AWidget;
  d_->filter = std::make_unique<TControlEventFilter>(this);
  AWidget->installEventFilter(d_->filter.get());
  AWidget->setFocusPolicy(Qt::NoFocus);
  // A control without a parent is off screen; a parentless widget would be a window of its own.
  AWidget->setVisible(false);
}

QWidget* TControl::Widget() const {
  return d_->widget.data();
}

void TControl::SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                         std::int32_t AHeight) {
  PlaceWidget(ALeft, ATop, AWidth, AHeight);
  RecordAnchorDistances();
}

void TControl::PlaceWidget(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                           std::int32_t AHeight) {
  const std::int32_t width = std::max(AWidth, 0);
  const std::int32_t height = std::max(AHeight, 0);
  const bool resized = width != width_ || height != height_;
  left_ = ALeft;
  top_ = ATop;
  width_ = width;
  height_ = height;
  if (QWidget* w = Widget()) {
    if (w->isWindow()) {
      // A shown window reports its move at once, and HandleEvent takes the window's bounds from
      // it, the size from before the resize among them: the bounds asked for come from here.
      w->move(ALeft, ATop);
      w->resize(width, height);
      left_ = ALeft;
      top_ = ATop;
      width_ = width;
      height_ = height;
    } else {
      w->setGeometry(left_, top_, width_, height_);
    }
  }
  // At once, not at the widget's resize event: a hidden widget gets that only when it is shown.
  if (resized) {
    SizeChanged();
  }
}

void TControl::SetAnchors(TAnchors Value) {
  anchors_ = Value;
  RecordAnchorDistances();
}

void TControl::RecordAnchorDistances() {
  anchorBase_ = {left_,
                 top_,
                 width_,
                 height_,
                 parent_ != nullptr ? parent_->width_ : 0,
                 parent_ != nullptr ? parent_->height_ : 0};
}

void TControl::FollowParentSize() {
  // Anchored to the left and top only (or to neither edge of a side), the control stays put.
  if (parent_ == nullptr || (anchors_ & (akRight | akBottom)) == 0) {
    return;
  }
  // From the distances taken, not from the present bounds: shrinking the parent below the
  // control and growing it back gives the control its bounds back.
  const TAnchorBase& base = anchorBase_;
  const std::int32_t grownWidth = parent_->width_ - base.parentWidth;
  const std::int32_t grownHeight = parent_->height_ - base.parentHeight;
  std::int32_t left = base.left;
  std::int32_t top = base.top;
  std::int32_t width = base.width;
  std::int32_t height = base.height;
  if ((anchors_ & akRight) != 0) {
    if ((anchors_ & akLeft) != 0) {
      width += grownWidth;
    } else {
      left += grownWidth;
    }
  }
  if ((anchors_ & akBottom) != 0) {
    if ((anchors_ & akTop) != 0) {
      height += grownHeight;
    } else {
      top += grownHeight;
    }
  }
  if (left != left_ || top != top_ || std::max(width, 0) != width_ ||
      std::max(height, 0) != height_) {
    PlaceWidget(left, top, width, height);
  }
}

void TControl::SetVisible(bool Value) {
  visible_ = Value;
  UpdateWidgetVisibility();
}

void TControl::UpdateWidgetVisibility() {
  if (QWidget* w = Widget()) {
    // A child widget shown while its parent is hidden appears together with the parent.
    w->setVisible(visible_ && parent_ != nullptr);
  }
}

void TControl::SetEnabled(bool Value) {
  enabled_ = Value;
  if (QWidget* w = Widget()) {
    w->setEnabled(Value);
  }
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_ || AParent == this) {
    return;
  }
  if (parent_ != nullptr) {
    parent_->RemoveControl(this);
  }
  parent_ = AParent;
  if (QWidget* w = Widget()) {
    QWidget* parentWidget = parent_ != nullptr ? parent_->Widget() : nullptr;
    w->setParent(parentWidget);
    if (parentWidget != nullptr) {
      w->setGeometry(left_, top_, width_, height_);
    }
  }
  if (parent_ != nullptr) {
    parent_->InsertControl(this);
  }
  RecordAnchorDistances();
  // Qt hides a widget whose parent changes.
  UpdateWidgetVisibility();
}

void TControl::SetFont(const TFont& Value) {
  font_ = Value;
  FontChanged();
}

void TControl::FontChanged() {
  if (QWidget* w = Widget()) {
    w->setFont(ToQFont(font_));
  }
  ApplyColors();
}

void TControl::SetColor(TColor Value) {
  color_ = Value;
  ApplyColors();
}

void TControl::ApplyColors() {
  QWidget* w = Widget();
  if (w == nullptr) {
    return;
  }
  const bool ownText = font_.Color != clDefault;
  const bool ownBackground = color_ != clDefault;
  // A widget that never had colours of its own keeps inheriting its whole palette.
  if (!ownText && !ownBackground && !w->testAttribute(Qt::WA_SetPalette)) {
    return;
  }
  // A palette with no role set: every role left alone here is inherited from the parent.
  QPalette palette;
  if (ownText) {
    // A disabled control keeps the desktop's greyed text, which says that it is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      for (const QPalette::ColorRole role :
           {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(group, role, ToQColor(font_.Color));
      }
    }
  }
  if (ownBackground) {
    palette.setColor(QPalette::Window, ToQColor(color_));
    palette.setColor(QPalette::Base, ToQColor(color_));
  }
  w->setPalette(palette);
  // A child widget draws no background of its own unless told to.
  w->setAutoFillBackground(ownBackground);
}

void TControl::Repaint() {
  if (QWidget* w = Widget()) {
    w->repaint();
  }
}

void TControl::Invalidate() {
  if (QWidget* w = Widget()) {
    w->update();
  }
}

bool TControl::HandleEvent(QEvent* Event) {
  QWidget* w = Widget();
  if (w == nullptr) {
    return false;
  }
  // The operator can move and resize a window; child controls only move through SetBounds.
  if ((Event->type() == QEvent::Move || Event->type() == QEvent::Resize) && w->isWindow()) {
    left_ = w->x();
    top_ = w->y();
    width_ = w->width();
    height_ = w->height();
  }
  return false;
}

namespace {
// Fixed-pitch faces that window definitions name. When the desktop lacks one, the desktop's fixed
// font stands in; any other missing face gives way to the desktop's sans-serif font.
bool IsFixedPitchFace(const std::string& Name) {
  static const char* const kFixedFaces[] = {"Terminal", "Fixedsys", "Courier", "Courier New",
                                            "Lucida Console"};
  return std::any_of(std::begin(kFixedFaces), std::end(kFixedFaces),
                     [&](const char* Face) { return Name == Face; });
}
}  // namespace

QFont TControl::ToQFont(const TFont& Font) {
  QFont font = QApplication::font();
  if (!Font.Name.empty()) {
    const QString family = ToQString(Font.Name);
    if (QFontDatabase::hasFamily(family)) {
      font.setFamily(family);
    } else {
      const bool fixed = IsFixedPitchFace(Font.Name);
      font.setFamily(
          QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont)
              .family());
      font.setStyleHint(fixed ? QFont::Monospace : QFont::SansSerif);
    }
  }
  font.setBold(Font.Bold);
  if (Font.Height < 0) {
    // Qt's pixel size is the em height, which is the character height without internal leading.
    font.setPixelSize(-Font.Height);
  } else if (Font.Height > 0) {
    // A cell height includes the internal leading: scale the em height so that the font's
    // ascent plus descent comes out at the asked height.
    font.setPixelSize(Font.Height);
    const int cell = QFontMetrics(font).height();
    if (cell > 0 && cell != Font.Height) {
      font.setPixelSize(std::max(1, Font.Height * Font.Height / cell));
    }
  }
  return font;
}

// --- TWinControl --------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, new QWidget()) {}

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {
  ApplyFocusPolicy();
}

TWinControl::~TWinControl() {
  // Owned components go first, while this control is still whole: their destructors take them
  // out of controls_ and out of the form's active control.
  DestroyComponents();
  // Child controls owned elsewhere outlive us: take their widgets out of ours before ~TControl
  // deletes it, so that Qt does not delete them with it.
  while (!controls_.empty()) {
    controls_.back()->SetParent(nullptr);
  }
}

void TWinControl::SetTabOrder(std::int32_t Value) {
  tabOrder_ = Value;
  if (Parent() != nullptr) {
    Parent()->UpdateTabChain();
  }
}

void TWinControl::SetTabStop(bool Value) {
  tabStop_ = Value;
  ApplyFocusPolicy();
}

void TWinControl::ApplyFocusPolicy() {
  if (QWidget* w = Widget()) {
    w->setFocusPolicy(!takesFocus_ ? Qt::NoFocus : tabStop_ ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TWinControl::NeverTakeFocus() {
  takesFocus_ = false;
  ApplyFocusPolicy();
}

bool TWinControl::CanFocus() const {
  if (!takesFocus_) {
    return false;
  }
  const TControl* control = this;
  while (control != nullptr) {
    if (!control->Visible() || !control->Enabled()) {
      return false;
    }
    if (dynamic_cast<const TForm*>(control) != nullptr) {
      return true;
    }
    control = control->Parent();
  }
  return false;
}

void TWinControl::SetFocus() {
  if (!takesFocus_) {
    return;
  }
  if (TForm* form = GetParentForm(this)) {
    form->SetActiveControl(this);
  } else if (QWidget* w = Widget()) {
    w->setFocus(Qt::OtherFocusReason);
  }
}

bool TWinControl::Focused() const {
  const QWidget* w = Widget();
  return w != nullptr && w->hasFocus();
}

bool TWinControl::HandleEvent(QEvent* Event) {
  if (Event->type() == QEvent::FocusIn) {
    // The form's active control follows the focus wherever it comes from (click, Tab, code).
    if (TForm* form = GetParentForm(this)) {
      form->activeControl_ = this;
    }
  }
  const bool handled = TControl::HandleEvent(Event);
  // The operator resized the window: TControl::HandleEvent has taken its new size. (A size the
  // program gives is followed where it is set.)
  if (Event->type() == QEvent::Resize && Widget() != nullptr && Widget()->isWindow()) {
    SizeChanged();
  }
  return handled;
}

void TWinControl::ResizeChildren() {
  // A copy: each child's resize runs its own event handlers before the loop goes on.
  const std::vector<TControl*> children = controls_;
  for (TControl* child : children) {
    child->FollowParentSize();
  }
}

void TWinControl::InsertControl(TControl* AControl) {
  controls_.push_back(AControl);
  if (auto* winControl = dynamic_cast<TWinControl*>(AControl)) {
    // A new control goes to the end of the tab order, unless it has a place of its own.
    std::int32_t last = -1;
    for (TControl* sibling : controls_) {
      if (auto* other = dynamic_cast<TWinControl*>(sibling);
          other != nullptr && other != AControl) {
        last = std::max(last, other->tabOrder_);
      }
    }
    winControl->tabOrder_ = std::max(winControl->tabOrder_, last + 1);
    UpdateTabChain();
  }
}

void TWinControl::RemoveControl(TControl* AControl) {
  // A control leaving a form takes the form's active control with it when it is, or holds, that.
  if (TForm* form = GetParentForm(this); form != nullptr && form->activeControl_ != nullptr) {
    for (TControl* c = form->activeControl_; c != nullptr; c = c->Parent()) {
      if (c == AControl) {
        form->activeControl_ = nullptr;
        break;
      }
    }
  }
  auto it = std::find(controls_.begin(), controls_.end(), AControl);
  if (it != controls_.end()) {
    controls_.erase(it);
  }
}

void TWinControl::UpdateTabChain() {
  std::vector<TWinControl*> chain;
  for (TControl* control : controls_) {
    if (auto* winControl = dynamic_cast<TWinControl*>(control)) {
      if (winControl->Widget() != nullptr) {
        chain.push_back(winControl);
      }
    }
  }
  std::stable_sort(chain.begin(), chain.end(), [](const TWinControl* a, const TWinControl* b) {
    return a->tabOrder_ < b->tabOrder_;
  });
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
  }
}

// --- TForm --------------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TForm(AOwner, new QWidget()) {}

TForm::TForm(TComponent* AOwner, QWidget* AWidget) : TWinControl(AOwner, AWidget) {
  // The form is a window; its controls take the focus, not the form itself.
  AWidget->setFocusPolicy(Qt::NoFocus);
  SetVisible(false);
}

TForm::~TForm() {
  // Free the controls while the form is still a form, so each one leaves it cleanly.
  DestroyComponents();
  activeControl_ = nullptr;
}

void TForm::SetCaption(const std::string& Value) {
  caption_ = Value;
  if (QWidget* w = Widget()) {
    w->setWindowTitle(ToQString(Value));
  }
}

void TForm::SetActiveControl(TWinControl* Control) {
  // The active control that has the focus already: nothing would change. The reply log asks for
  // the focus with every line it takes.
  if (Control != nullptr && Control == activeControl_ && Control->Focused()) {
    return;
  }
  if (Control != nullptr &&
      (Control == this || !Control->takesFocus_ || GetParentForm(Control) != this)) {
    return;
  }
  activeControl_ = Control;
  if (Control == nullptr) {
    return;
  }
  // On an inactive window Qt keeps this as the window's focus widget and focuses it when the
  // window is activated.
  if (QWidget* w = Control->Widget(); w != nullptr && w->isEnabled()) {
    w->setFocus(Qt::OtherFocusReason);
  }
}

bool TForm::Active() const {
  const QWidget* w = Widget();
  return w != nullptr && w->isActiveWindow();
}

void TForm::UpdateWidgetVisibility() {
  QWidget* w = Widget();
  if (w == nullptr || w->isVisible() == Visible()) {
    return;
  }
  w->setVisible(Visible());
  if (Visible()) {
    // A form that is shown takes the keyboard, also on a desktop without a window manager to
    // give it.
    w->activateWindow();
  }
}

QWidget* ControlWidget(const TControl& Control) {
  return Control.Widget();
}

TForm* GetParentForm(TControl* Control) {
  if (Control == nullptr) {
    return nullptr;
  }
  TControl* top = Control;
  while (top->Parent() != nullptr) {
    top = top->Parent();
  }
  return top->AsForm();
}
