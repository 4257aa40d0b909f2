#pragma once
// Colours into Qt, for platform code only.

#include <QColor>

#include "Controls.h"

// The Qt colour of a toolkit colour (0x00BBGGRR). clDefault has none: callers test for it first.
inline QColor ToQColor(TColor Color) {
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}
