#pragma once
// The one way tests reach the Qt widget behind a control: WidgetOf<QPlainTextEdit>(*log). The
// controls keep their widgets to themselves; a test looks at the widget to see what the operator
// sees, and drives it as the operator's hands would.

#include <QWidget>

#include "Controls.h"

// The control's widget as the widget class the test expects; nullptr when the control has no
// widget (any more) or its widget is of another class.
template <class W = QWidget>
W* WidgetOf(const TControl& Control) {
  return qobject_cast<W*>(ControlWidget(Control));
}
