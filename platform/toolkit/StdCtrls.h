#pragma once
// The standard controls of a window: a static caption, a one-line text field and a push button.
// Texts are byte strings in the system's encoding (UTF-8).

#include <cstdint>
#include <string>

#include "Component.h"
#include "Controls.h"

// How a caption lies across its label.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A caption. It never takes the keyboard focus, and leaves mouse clicks to the control it lies on
// (a panel's click goes through its labels).
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value);

  // Across the label: left (the default), right or centred. Down it, the caption is at the top
  // of a label that takes its size (AutoSize) and centred in one that has bounds of its own.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);

  // On (default off) and with AutoSize off, a caption wider than the label shows its beginning
  // and "…", for a status line that must not grow with what it says. Caption stays whole.
  bool Ellipsis() const { return ellipsis_; }
  void SetEllipsis(bool Value);

  // The tip shown while the mouse rests on the label; empty (the default) shows none.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value);

  // On (the default), the label takes the size of its caption in the font it shows with, keeping
  // its Left and Top; a window definition's label size is that size in the designed font, and
  // another desktop font would clip the caption. Off, the label keeps the bounds it is given.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);

  void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                 std::int32_t AHeight) override;

 protected:
  bool HandleEvent(QEvent* Event) override;
  // A caption cut short is cut anew for the new width.
  void SizeChanged() override { ShowCaption(); }

 private:
  void AdjustSize();
  void ApplyAlignment();
  // The caption as the label can show it: whole, or cut short to its width.
  void ShowCaption();

  std::string caption_;
  std::string hint_;
  bool autoSize_ = true;
  bool ellipsis_ = false;
  TAlignment alignment_ = taLeftJustify;
};

// A one-line text field; a tab stop.
class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);

  std::string Text() const;
  void SetText(const std::string& Value);

  // A read-only field shows its text, lets the operator select and copy it, and takes the focus,
  // but the operator cannot change it. SetText still does.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);

  // The tip shown while the mouse rests on the field; empty (the default) shows none.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value);

  // Off (the default), a text too long for the field shows its beginning after SetText; on, its
  // end, where a path has its file name.
  bool KeepEndInView() const { return keepEndInView_; }
  void SetKeepEndInView(bool Value);

  // Raised after the text changed, by the operator or by SetText.
  TNotifyEvent OnChange;
  // Raised when Return or Enter is pressed while the field has the focus.
  TNotifyEvent OnReturnPressed;

 private:
  bool readOnly_ = false;
  bool keepEndInView_ = false;
  std::string hint_;
};

// A push button; a tab stop. A click, or Space or Enter while it has the focus, raises OnClick.
class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value);

  // Presses the button from code, as the operator's click would.
  void Click();

  TNotifyEvent OnClick;

 private:
  std::string caption_;
};
