// The file-open dialog, driven as the operator drives it: the real dialog is found while Execute
// runs its modal loop, a name is typed and confirmed, or the dialog is cancelled.

#include "Dialogs.h"
#include "support/DialogDriver.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

QLineEdit& FileNameEdit(QFileDialog& Dialog) {
  auto* edit = Dialog.findChild<QLineEdit*>("fileNameEdit");
  EXPECT_NE(edit, nullptr);
  return *edit;
}

TEST(OpenDialog, ConfirmsANewFileThenOffersItAgainAndCancelKeepsIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = QDir(folder.path()).filePath("commands.txt").toStdString();
  TOpenDialog dialog(nullptr);

  // A name that no file has yet is accepted as it is.
  bool native = true;
  WhenDialogOpens([&](QFileDialog& d) {
    native = !d.testOption(QFileDialog::DontUseNativeDialog);
    // Pasted rather than typed key by key: typed at machine speed, before the dialog has read its
    // folder, the dialog would take each typed folder of the path for a selection.
    QLineEdit& edit = FileNameEdit(d);
    edit.setText(QString::fromStdString(path));
    QTest::keyClick(&edit, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_FALSE(native);
  EXPECT_EQ(dialog.FileName(), path);

  // The next time it opens in that folder with that name filled in; cancelling changes nothing.
  QString shownFolder;
  QString shownName;
  WhenDialogOpens([&](QFileDialog& d) {
    shownFolder = d.directory().absolutePath();
    shownName = FileNameEdit(d).text();
    d.reject();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
  EXPECT_EQ(shownName, "commands.txt");
  EXPECT_EQ(dialog.FileName(), path);
}

}  // namespace
