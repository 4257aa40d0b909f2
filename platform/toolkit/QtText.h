#pragma once
// Byte strings in and out of Qt, for platform code only. Window texts are byte strings in the
// system's 8-bit encoding, UTF-8 here, which is also the encoding of file names: a path chosen in a
// dialog and shown in a field is the same bytes the file system knows.

#include <QChar>
#include <QFile>
#include <QString>

#include <algorithm>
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

// What a view of text would take as the end of a line, and so break a one-line text at (a line of
// the log's view, a list's cell, a menu's item): CR and LF, the line and paragraph separators, and
// the marks that open and close a frame of a text document.
inline bool BreaksALine(QChar C) {
  switch (C.unicode()) {
    case u'\r':
    case u'\n':
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case 0xFDD0:
    case 0xFDD1:
      return true;
    default:
      return false;
  }
}

// Text for a one-line view: each character that would break its line shows as a blank.
inline QString OneLineText(const std::string& Text) {
  QString text = ToQString(Text);
  std::replace_if(text.begin(), text.end(), BreaksALine, QChar(u' '));
  return text;
}
