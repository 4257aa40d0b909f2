#pragma once
// platform/toolkit: the window toolkit on Qt Widgets: the control tree (this header), the
// application object (Forms.h), the standard controls (StdCtrls.h), the log control (ComCtrls.h),
// the file dialog (Dialogs.h) and the beep (Beep.h), with the program's icon built in. Start with
// this header, then Forms.h. It uses the system stand-ins and nothing of the socket.
//
// The window toolkit's control tree on Qt widgets.
//
// A TControl is a component (it lives in an owner tree) that owns one QWidget. TWinControl adds
// what a control that can hold the keyboard focus needs; TForm is a top-level window.
//
// Ownership. Two trees meet here and must not both delete the same object:
// - The owner tree (TComponent) decides lifetime: an owner frees the components it owns.
// - The parent tree (Parent) decides where a control is shown: a control's widget is a Qt child of
//   its parent's widget. Qt would delete child widgets with their parent widget, so a TWinControl
//   never lets that happen: its destructor first frees the components it owns and then takes the
//   widgets of any child controls it does not own out of its own widget (they become hidden
//   widgets without a parent; their controls live on and still free them).
// - A control deletes its widget in its destructor. The widget is held through a QPointer, so a
//   widget that some other code deleted first is noticed, never deleted twice; such a control
//   simply has no widget from then on and its operations do nothing on screen.
//
// Events. The widget's events reach the control through an event filter that calls the virtual
// HandleEvent inside DispatchGuarded: no exception ever crosses Qt's event dispatch.
//
// This header stays free of Qt includes so that code outside platform/ can derive from the
// controls without touching Qt; the protected members that name Qt types are for platform
// subclasses.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Component.h"
#include "DispatchGuard.h"

class QEvent;
class QFont;
class QObject;
class QString;
class QWidget;

class TControlEventFilter;
class TForm;
class TWinControl;

// Character-set numbers of fonts.
inline constexpr std::int32_t ANSI_CHARSET = 0;
inline constexpr std::int32_t DEFAULT_CHARSET = 1;
inline constexpr std::int32_t OEM_CHARSET = 255;
inline constexpr std::int32_t CHINESEBIG5_CHARSET = 136;

// A font as the window definition states it.
struct TFont {
  std::string Name;  // empty: the desktop's default font
  // The toolkit's rule: a negative height is the character height in pixels without internal
  // leading; a positive one is the cell height including it; 0 is the default size.
  std::int32_t Height = 0;
  bool Bold = false;
  std::int32_t Charset = DEFAULT_CHARSET;

  bool operator==(const TFont&) const = default;
};

// The border drawn around a control.
enum TBorderStyle { bsNone = 0, bsSingle = 1 };

// --- Controls -----------------------------------------------------------------------------------

class TControl : public TComponent {
 public:
  // A control on a plain widget.
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // The control as a form, or nullptr: the cheap test GetParentForm makes for every line the log
  // takes focus with.
  virtual TForm* AsForm() { return nullptr; }

  std::int32_t Left() const { return left_; }
  std::int32_t Top() const { return top_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  void SetLeft(std::int32_t Value) { SetBounds(Value, top_, width_, height_); }
  void SetTop(std::int32_t Value) { SetBounds(left_, Value, width_, height_); }
  void SetWidth(std::int32_t Value) { SetBounds(left_, top_, Value, height_); }
  void SetHeight(std::int32_t Value) { SetBounds(left_, top_, width_, Value); }
  virtual void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                         std::int32_t AHeight);

  // A control without a parent is never on screen, whatever Visible says (a form has no parent
  // and is shown by its own Visible).
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);

  const TFont& Font() const { return font_; }
  void SetFont(const TFont& Value);

  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t Value) { tag_ = Value; }

  // Full redraw now (the widget paints before this returns, when it is on screen).
  virtual void Repaint();
  // Redraw at the next turn of the event loop.
  void Invalidate();

 protected:
  // For platform subclasses that need a particular Qt widget: the control takes ownership of it.
  TControl(TComponent* AOwner, QWidget* AWidget);

  // The control's widget, or nullptr when something else deleted it.
  QWidget* Widget() const;

  // Called for every event that reaches the widget, before the widget itself sees it. Return true
  // to consume it. Runs inside DispatchGuarded. Overrides call the base for events they do not
  // handle.
  virtual bool HandleEvent(QEvent* Event);

  // Called after Font changed; the default gives the widget the matching Qt font.
  virtual void FontChanged();

  // The Qt font for a TFont, following the toolkit's height rule. A face the desktop lacks gives
  // way to the desktop's fixed font (for the fixed-pitch faces such as "Terminal") or to its
  // sans-serif font (any other, such as "MS Sans Serif"), at the same size and weight.
  static QFont ToQFont(const TFont& Font);

  // Shows or hides the widget according to Visible and the parent.
  virtual void UpdateWidgetVisibility();

 private:
  friend class TControlEventFilter;
  friend QWidget* ControlWidget(const TControl& Control);
  friend class TWinControl;
  friend class TForm;
  friend class TApplication;  // watches the main form's widget for the operator closing it

  void AttachWidget(QWidget* AWidget);

  struct Impl;
  std::unique_ptr<Impl> d_;
  TWinControl* parent_ = nullptr;
  std::int32_t left_ = 0;
  std::int32_t top_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  TFont font_;
  std::intptr_t tag_ = 0;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // Tab moves through a parent's tab stops by ascending TabOrder (equal values in creation
  // order). A control placed on a parent goes to the end of its tab order, so TabOrder is set
  // after Parent. A control that is no tab stop can still take the focus by a click or by
  // SetFocus.
  std::int32_t TabOrder() const { return tabOrder_; }
  void SetTabOrder(std::int32_t Value);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool Value);

  // True when this control and every parent up to its form are visible and enabled.
  bool CanFocus() const;
  // Makes the control its form's active control, which gives it the keyboard focus while the form
  // is the active window (or as soon as it becomes so). Never raises.
  void SetFocus();
  // True while the control holds the keyboard focus.
  bool Focused() const;

  // The controls whose Parent is this control, in the order they were placed on it.
  const std::vector<TControl*>& Controls() const { return controls_; }

 protected:
  TWinControl(TComponent* AOwner, QWidget* AWidget);
  bool HandleEvent(QEvent* Event) override;

 private:
  friend class TControl;

  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  void UpdateTabChain();
  void ApplyFocusPolicy();

  std::vector<TControl*> controls_;
  std::int32_t tabOrder_ = 0;
  bool tabStop_ = false;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  TForm* AsForm() override { return this; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value);

  // A form's Left and Top place its frame on the screen, while its Width and Height are those of
  // the client area: Qt draws the frame around that. A window definition gives the outer size,
  // frame included, as measured on the desktop it was designed on at 96 dpi: sizing borders of 4
  // pixels on each side and a caption bar of 19. SetDesignBounds takes such an outer size.
  static constexpr std::int32_t kDesignFrameWidth = 8;
  static constexpr std::int32_t kDesignFrameHeight = 27;
  void SetDesignBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AOuterWidth,
                       std::int32_t AOuterHeight) {
    SetBounds(ALeft, ATop, AOuterWidth - kDesignFrameWidth, AOuterHeight - kDesignFrameHeight);
  }

  // The control that has, or will get when the form is active, the keyboard focus. It follows
  // the focus as the operator moves it.
  TWinControl* ActiveControl() const { return activeControl_; }
  // Makes Control the active control and gives it the keyboard focus (at once when the form is
  // the active window, else when it becomes active). nullptr clears it. Control must sit on
  // this form; one that does not is ignored. Never raises.
  void SetActiveControl(TWinControl* Control);

  // True while the form is the desktop's active window.
  bool Active() const;

 protected:
  TForm(TComponent* AOwner, QWidget* AWidget);
  void UpdateWidgetVisibility() override;

 private:
  friend class TControl;
  friend class TWinControl;

  std::string caption_;
  TWinControl* activeControl_ = nullptr;
};

// The Qt widget of a control, for platform code and tests only; nullptr when it is gone.
QWidget* ControlWidget(const TControl& Control);

// The form a control sits on: the top of its parent chain when that is a form, else nullptr.
TForm* GetParentForm(TControl* Control);
