#include "Menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "Exception.h"
#include "QtText.h"

struct TPopupMenu::Impl {
  // The menu on screen, or the last one shown. Made anew for each Popup, so that it shows the
  // items of that moment.
  std::unique_ptr<QMenu> menu;
  // Lives as long as the component: a choice whose handler has not run yet when the component is
  // freed is dropped, not run on a component that is gone.
  std::unique_ptr<QObject> alive = std::make_unique<QObject>();
};

namespace {

// The text of a menu item for a caption, on one line: QMenu takes '&' as the mark of a mnemonic
// and a tab as the start of a shortcut's text.
QString ItemText(const std::string& Caption) {
  QString text = OneLineText(Caption);
  text.replace(u'&', QStringLiteral("&&"));
  text.replace(u'\t', u' ');
  return text;
}

}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), d_(std::make_unique<Impl>()) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Clear() {
  items_.clear();
}

void TPopupMenu::Add(const std::string& Caption, bool Enabled, TNotifyEvent OnClick) {
  items_.push_back({Caption, Enabled, std::move(OnClick)});
}

const std::string& TPopupMenu::Caption(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) {
    throw Exception("Menu item index " + std::to_string(Index) + " out of range");
  }
  return items_[static_cast<std::size_t>(Index)].caption;
}

void TPopupMenu::Popup(const TControl& Control, std::int32_t X, std::int32_t Y) {
  QWidget* widget = ControlWidget(Control);
  if (widget == nullptr) {
    return;
  }
  // Never deleted from inside its own signals: only here, and with the component, and neither runs
  // in a menu's signal (a choice's handler runs later, posted).
  d_->menu = std::make_unique<QMenu>();
  QMenu* menu = d_->menu.get();
  for (const TItem& item : items_) {
    QAction* action = menu->addAction(ItemText(item.caption));
    action->setEnabled(item.enabled);
    // The handler as it is now: Clear or Add before it runs leave this choice alone.
    QObject::connect(action, &QAction::triggered, menu,
                     [this, onClick = item.onClick] { DispatchGuarded([&] { Chosen(onClick); }); });
  }
  menu->popup(widget->mapToGlobal(QPoint(X, Y)));
}

void TPopupMenu::Chosen(const TNotifyEvent& OnClick) {
  if (!OnClick) {
    return;
  }
  // QMenu hides before it triggers the action, but it is still inside its mouse or key handling;
  // the handler runs from the event loop, where it may open a dialog or free this component.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive = QPointer<QObject>(d_->alive.get()), OnClick] {
        if (alive != nullptr) {
          DispatchGuarded([&] { RaiseEvent(OnClick, this); });
        }
      },
      Qt::QueuedConnection);
}
