#pragma once
// The popup menu: a list of choices shown at a point of a control.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "Controls.h"

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // Removes every item. A menu on screen keeps what it showed until it closes.
  void Clear();
  // Appends an item. Caption is shown as it is (an '&' is no mnemonic mark); a CR, LF or tab in it
  // shows as a blank. A disabled item with no OnClick is a line of text, for a menu that shows a
  // list rather than offers choices.
  void Add(const std::string& Caption, bool Enabled = true, TNotifyEvent OnClick = {});
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Raises Exception for an index outside 0 .. Count() - 1.
  const std::string& Caption(std::int32_t Index) const;

  // Shows the items at the point X, Y of Control (from its top left corner) and returns at once:
  // the menu runs in the main event loop, not in a loop of its own, so sessions and timers go on
  // while it is open. Choosing an item raises its OnClick with this menu as Sender once the menu
  // has closed, at the next turn of the event loop (so a dialog it opens is no part of the menu).
  // A menu still open from an earlier Popup closes first. A control without a widget shows
  // nothing.
  void Popup(const TControl& Control, std::int32_t X, std::int32_t Y);

 private:
  struct TItem {
    std::string caption;
    bool enabled = true;
    TNotifyEvent onClick;
  };
  struct Impl;

  void Chosen(const TNotifyEvent& OnClick);

  std::vector<TItem> items_;
  std::unique_ptr<Impl> d_;
};
