#include "Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>

#include "QtText.h"

void TClipboard::SetAsText(const std::string& Text) {
  QGuiApplication::clipboard()->setText(ToQString(Text));
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
