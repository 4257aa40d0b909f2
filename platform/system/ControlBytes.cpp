// Escaping control bytes for records kept one entry to a line.

#include "ControlBytes.h"

namespace {

// Whether a backslash before Text[Next] would read as the start of an escape.
bool ReadsAsEscape(std::string_view Text, std::size_t Next) {
  if (Next >= Text.size()) {
    return false;
  }
  const char c = Text[Next];
  return c == 'n' || c == 'r' || c == 't' || c == 'x' || c == '\\' || IsControlByte(c);
}

void AppendEscape(std::string& Target, char Control) {
  switch (Control) {
    case '\n':
      Target += "\\n";
      return;
    case '\r':
      Target += "\\r";
      return;
    case '\t':
      Target += "\\t";
      return;
    default: {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(Control);
      Target += "\\x";
      Target += kHex[byte >> 4];
      Target += kHex[byte & 0x0F];
    }
  }
}

}  // namespace

std::string EscapeControlBytes(std::string_view Text) {
  // Nearly every text has nothing to escape: it is copied as it is.
  if (std::none_of(Text.begin(), Text.end(),
                   [](char c) { return c == '\\' || IsControlByte(c); })) {
    return std::string(Text);
  }
  std::string escaped;
  escaped.reserve(Text.size() + 16);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (IsControlByte(c)) {
      AppendEscape(escaped, c);
    } else if (c == '\\' && ReadsAsEscape(Text, i + 1)) {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}
