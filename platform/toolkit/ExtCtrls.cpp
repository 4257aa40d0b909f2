#include "ExtCtrls.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>

#include "QtText.h"

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, new QFrame()) {
  NeverTakeFocus();
  SetBevel(false);
}

void TPanel::SetBevel(bool Value) {
  bevel_ = Value;
  if (auto* frame = static_cast<QFrame*>(Widget())) {
    frame->setFrameStyle(Value ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
    frame->setLineWidth(1);
  }
}

void TPanel::SetHint(const std::string& Value) {
  hint_ = Value;
  if (QWidget* frame = Widget()) {
    frame->setToolTip(ToQString(Value));
  }
}

bool TPanel::HandleEvent(QEvent* Event) {
  QWidget* frame = Widget();
  if (frame == nullptr) {
    return TWinControl::HandleEvent(Event);
  }
  // A label ignores the mouse, so its presses and releases come on to the panel, in the panel's
  // coordinates. The release goes to where the press went, wherever the pointer is by then.
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        pressed_ = true;
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (auto* mouse = static_cast<QMouseEvent*>(Event); mouse->button() == Qt::LeftButton) {
        // Released away from the panel: the operator changed their mind.
        const bool click = pressed_ && frame->rect().contains(mouse->position().toPoint());
        pressed_ = false;
        if (click) {
          RaiseEvent(OnClick, this);
        }
        return true;
      }
      break;
    // The handler can be set at any time; the pointer shows it as it comes over the panel.
    case QEvent::Enter:
      if (OnClick) {
        frame->setCursor(Qt::PointingHandCursor);
      } else {
        frame->unsetCursor();
      }
      break;
    default:
      break;
  }
  return TWinControl::HandleEvent(Event);
}
