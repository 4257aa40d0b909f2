#pragma once
// Writes a file of the given bytes into a test's temporary folder and returns its path.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

inline std::string WriteTestFile(const QTemporaryDir& Folder, const std::string& Name,
                                 const std::string& Content) {
  const QString path = QDir(Folder.path()).filePath(QString::fromStdString(Name));
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
  EXPECT_EQ(out.write(Content.data(), static_cast<qint64>(Content.size())),
            static_cast<qint64>(Content.size()));
  return path.toStdString();
}
