#include "Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>

#include "QtText.h"

std::string TClipboard::AsText() const {
  return FromQString(QGuiApplication::clipboard()->text());
}

void TClipboard::SetAsText(const std::string& Text) {
  QGuiApplication::clipboard()->setText(ToQString(Text));
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
