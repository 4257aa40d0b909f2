#pragma once
// The standard controls of a window: a static caption, a one-line text field and a push button.
// Texts are byte strings in the system's encoding (UTF-8).

#include <cstdint>
#include <string>

#include "Component.h"
#include "Controls.h"

// A caption. It never takes the keyboard focus.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value);

  // On (the default), the label takes the size of its caption in the font it shows with, keeping
  // its Left and Top; a window definition's label size is that size in the designed font, and
  // another desktop font would clip the caption. Off, the label keeps the bounds it is given.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);

  void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                 std::int32_t AHeight) override;

 protected:
  bool HandleEvent(QEvent* Event) override;

 private:
  void AdjustSize();

  std::string caption_;
  bool autoSize_ = true;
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
