#include "TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

std::string ValidUtf8(std::string_view Bytes) {
  // Reply lines are printable ASCII: they need no decoding, and a flood of them no copy through
  // Qt.
  const bool ascii = std::all_of(Bytes.begin(), Bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    return std::string(Bytes);
  }
  // Qt's decoder puts U+FFFD wherever the bytes are not valid UTF-8.
  const QByteArray utf8 =
      QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size())).toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
