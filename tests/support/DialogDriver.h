#pragma once
// Driving the real file dialog from a test: the action runs on the dialog once its modal loop has
// shown it, as the operator's hands would.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

// Runs Act on the visible file dialog as soon as there is one (checked every 10 ms, for 2 s).
inline void WhenDialogOpens(std::function<void(QFileDialog&)> Act, int TriesLeft = 200) {
  QTimer::singleShot(10, [Act = std::move(Act), TriesLeft]() mutable {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog != nullptr && dialog->isVisible()) {
        Act(*dialog);
        return;
      }
    }
    if (TriesLeft > 0) {
      WhenDialogOpens(std::move(Act), TriesLeft - 1);
    }
  });
}

// Types Path into the dialog's file name field and confirms it with Return.
inline void ConfirmInDialog(const std::string& Path) {
  WhenDialogOpens([Path](QFileDialog& Dialog) {
    auto* edit = Dialog.findChild<QLineEdit*>("fileNameEdit");
    if (edit == nullptr) {
      Dialog.reject();
      return;
    }
    // Set rather than typed: typing a path pops up the completer, which takes the Return key.
    // The dialog's own selectFile clears the selection the dialog opened with (the file chosen
    // before), as typing into the focused field does; a file still selected in the list would
    // be chosen beside the name set.
    Dialog.selectFile(QString::fromStdString(Path));
    edit->setText(QString::fromStdString(Path));
    QTest::keyClick(edit, Qt::Key_Return);
  });
}

inline void CancelDialog() {
  WhenDialogOpens([](QFileDialog& Dialog) { Dialog.reject(); });
}
