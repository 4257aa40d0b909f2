#pragma once
// Byte strings in and out of Qt, for platform code only. Window texts are byte strings in the
// system's 8-bit encoding, UTF-8 here, which is also the encoding of file names: a path chosen in a
// dialog and shown in a field is the same bytes the file system knows.

#include <QFile>
#include <QString>

#include <string>

inline QString ToQString(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

inline std::string FromQString(const QString& Text) {
  const QByteArray bytes = Text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A path as the file system spells it, and back.
inline std::string ToFileName(const QString& Path) {
  const QByteArray bytes = QFile::encodeName(Path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QString FromFileName(const std::string& Path) {
  return QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
}
