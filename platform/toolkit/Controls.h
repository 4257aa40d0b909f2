#pragma once
// platform/toolkit: the window toolkit on Qt Widgets: the control tree (this header), the
// application object (Forms.h), the standard controls (StdCtrls.h), the log control and the list
// view (ComCtrls.h), the panel (ExtCtrls.h), the popup menu (Menus.h), the file dialog (Dialogs.h),
// the clipboard (Clipbrd.h) and the beep (Beep.h), with the program's icon built in. Start with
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

// A colour as 0x00BBGGRR: red in the low byte. clDefault is no colour of its own: the widget
// shows the colour its palette gives it.
using TColor = std::int32_t;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clYellow = 0x00FFFF;

// A font as the window definition states it.
struct TFont {
  std::string Name;  // empty: the desktop's default font
  // The toolkit's rule: a negative height is the character height in pixels without internal
  // leading; a positive one is the cell height including it; 0 is the default size.
  std::int32_t Height = 0;
  bool Bold = false;
  std::int32_t Charset = DEFAULT_CHARSET;
  // The text colour; last, so that the window definitions' four-value fonts keep their meaning.
  TColor Color = clDefault;

  bool operator==(const TFont&) const = default;
};

// The border drawn around a control.
enum TBorderStyle { bsNone = 0, bsSingle = 1 };

// The edges of its parent that a control keeps its distance to when the parent is resized.
using TAnchors = std::uint8_t;
inline constexpr TAnchors akLeft = 1;
inline constexpr TAnchors akTop = 2;
inline constexpr TAnchors akRight = 4;
inline constexpr TAnchors akBottom = 8;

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

  // When the parent's size changes, the control keeps the distance from its left edge to the
  // parent's left edge (akLeft) and from its right edge to the parent's right edge (akRight):
  // with both it stretches, with akRight alone it moves, with neither it stays where it is. The
  // same holds for akTop and akBottom. The distances are those of the latest SetBounds,
  // SetAnchors or SetParent. The default, akLeft | akTop, never moves or resizes the control:
  // the window as designed keeps every control in place when the operator resizes it.
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors Value);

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

  // The background; clDefault (the default) leaves the widget's own.
  TColor Color() const { return color_; }
  void SetColor(TColor Value);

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

  // Called after Font changed; the default gives the widget the matching Qt font and, unless it
  // is clDefault, the font's colour as its text colour.
  virtual void FontChanged();

  // Gives the widget the text colour of Font and the background of Color, each only when it is
  // not clDefault; the rest of its palette stays inherited.
  void ApplyColors();

  // The Qt font for a TFont, following the toolkit's height rule. A face the desktop lacks gives
  // way to the desktop's fixed font (for the fixed-pitch faces such as "Terminal") or to its
  // sans-serif font (any other, such as "MS Sans Serif"), at the same size and weight.
  static QFont ToQFont(const TFont& Font);

  // Shows or hides the widget according to Visible and the parent.
  virtual void UpdateWidgetVisibility();

  // Called once the control's size has changed, by the program (SetBounds, the anchors) or, for a
  // window, by the operator. Containers place their children here; the default does nothing.
  virtual void SizeChanged() {}

 private:
  friend class TControlEventFilter;
  friend QWidget* ControlWidget(const TControl& Control);
  friend class TWinControl;
  friend class TForm;
  friend class TApplication;  // watches the main form's widget for the operator closing it

  void AttachWidget(QWidget* AWidget);
  // Sets the bounds and the widget's geometry without taking them as the anchors' distances.
  void PlaceWidget(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                   std::int32_t AHeight);
  // Takes the present bounds and the parent's size as the distances the anchors keep.
  void RecordAnchorDistances();
  // Places the control for its parent's present size.
  void FollowParentSize();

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
  TColor color_ = clDefault;
  std::intptr_t tag_ = 0;
  TAnchors anchors_ = akLeft | akTop;
  // The bounds and the parent's size when the anchors' distances were taken.
  struct TAnchorBase {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t parentWidth = 0;
    std::int32_t parentHeight = 0;
  } anchorBase_;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // Tab moves through a parent's tab stops by ascending TabOrder (equal values in creation
  // order). A control placed on a parent goes to the end of its tab order, so TabOrder is set
  // after Parent. A control that is no tab stop can still take the focus by a click or by
  // SetFocus, unless it is a container that never takes the focus (a panel).
  std::int32_t TabOrder() const { return tabOrder_; }
  void SetTabOrder(std::int32_t Value);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool Value);

  // True when this control and every parent up to its form are visible and enabled, and the
  // control is one that takes the focus at all.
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
  // The children follow their anchors.
  void SizeChanged() override { ResizeChildren(); }

  // For containers that only hold other controls: from now on neither the operator nor the
  // program can give this control the focus, whatever TabStop says.
  void NeverTakeFocus();

 private:
  friend class TControl;
  friend class TForm;

  // Places every child control for this control's present size, as its anchors say.
  void ResizeChildren();

  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  void UpdateTabChain();
  void ApplyFocusPolicy();

  std::vector<TControl*> controls_;
  std::int32_t tabOrder_ = 0;
  bool tabStop_ = false;
  bool takesFocus_ = true;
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
