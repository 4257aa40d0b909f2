#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "QtText.h"

TOpenDialog::TOpenDialog(TComponent* AOwner) : TOpenDialog(AOwner, TPurpose::Open) {}

TOpenDialog::TOpenDialog(TComponent* AOwner, TPurpose Purpose)
    : TComponent(AOwner), purpose_(Purpose) {}

TSaveDialog::TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner, TPurpose::Save) {}

bool TOpenDialog::Execute() {
  try {
    // Qt's own dialog rather than the desktop's native one: the same everywhere, and it runs in
    // this program's event loop, where the socket's events go on being handled.
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(purpose_ == TPurpose::Save ? QFileDialog::AcceptSave
                                                    : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!fileName_.empty()) {
      const QFileInfo last(FromFileName(fileName_));
      dialog.setDirectory(last.absolutePath());
      dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) {
      return false;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
      return false;
    }
    fileName_ = ToFileName(files.first());
    return true;
  } catch (...) {
    // A dialog that cannot be shown counts as a cancel.
    return false;
  }
}
