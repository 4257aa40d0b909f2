#pragma once
// The panel: a plain container for other controls, such as a window's status line.

#include <string>

#include "Component.h"
#include "Controls.h"

// Holds controls and shows its Color behind them. It never takes the keyboard focus. A left-button
// click on it, or on a label that lies on it, raises OnClick: a status line is one target for the
// mouse however many labels make up its text.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner);

  // On, a thin sunken frame runs round the panel's edge (inside its bounds); off (the default), it
  // has none.
  bool Bevel() const { return bevel_; }
  void SetBevel(bool Value);

  // The tip shown while the mouse rests on the panel or on a label on it; empty (the default)
  // shows none.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Value);

  // Raised when the left button is pressed and released again over the panel. While a handler is
  // set, the mouse pointer over the panel is a pointing hand.
  TNotifyEvent OnClick;

 protected:
  bool HandleEvent(QEvent* Event) override;

 private:
  std::string hint_;
  bool bevel_ = false;
  bool pressed_ = false;
};
