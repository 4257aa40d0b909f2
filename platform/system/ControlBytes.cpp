// Escaping control bytes for records kept one entry to a line.

#include "ControlBytes.h"

namespace {

bool IsHighByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// Whether a backslash before Text[Next] would read as the start of an escape, when the bytes
// Escaped says are written as escapes.
template <typename TEscaped>
bool ReadsAsEscape(std::string_view Text, std::size_t Next, TEscaped&& Escaped) {
  if (Next >= Text.size()) {
    return false;
  }
  const char c = Text[Next];
  return c == 'n' || c == 'r' || c == 't' || c == 'x' || c == '\\' || Escaped(c);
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

template <typename TEscaped>
std::string EscapeBytes(std::string_view Text, TEscaped&& Escaped) {
  // Nearly every text has nothing to escape: it is copied as it is.
  if (std::none_of(Text.begin(), Text.end(), [&](char c) { return c == '\\' || Escaped(c); })) {
    return std::string(Text);
  }
  std::string escaped;
  escaped.reserve(Text.size() + 16);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (Escaped(c)) {
      AppendEscape(escaped, c);
    } else if (c == '\\' && ReadsAsEscape(Text, i + 1, Escaped)) {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string EscapeControlBytes(std::string_view Text) {
  return EscapeBytes(Text, [](char c) { return IsControlByte(c); });
}

std::string EscapeControlAndHighBytes(std::string_view Text) {
  return EscapeBytes(Text, [](char c) { return IsControlByte(c) || IsHighByte(c); });
}
