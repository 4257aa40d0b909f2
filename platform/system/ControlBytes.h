#pragma once
// Control bytes (below 0x20, and DEL) in text that came from outside the program. A host or port
// text holding one is a typo or a forgery and is refused; a record that keeps one entry to a line
// writes them escaped, so that no text can break a line or pass for another entry.

#include <algorithm>
#include <string>
#include <string_view>

inline bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

inline bool HoldsControlByte(std::string_view Text) {
  return std::any_of(Text.begin(), Text.end(), IsControlByte);
}

// A text with a zero byte is no C string: the system is never asked about it, since it would
// read a different, shorter text.
inline bool HoldsZeroByte(std::string_view Text) {
  return Text.find('\0') != std::string_view::npos;
}

// The text on one line, every control byte written as an escape: "\n", "\r", "\t", or "\xNN"
// (two upper-case hex digits) for the others. A backslash is doubled only where what follows it
// would otherwise read as an escape: before 'n', 'r', 't', 'x', another backslash or a control
// byte. Ordinary backslashes (a path, a pattern) stay single, and the text still reads back
// unambiguously: "\\" is a backslash, the escapes above are their bytes, and a backslash before
// anything else is itself. Bytes from 0x80 up are left as they are.
std::string EscapeControlBytes(std::string_view Text);

// As EscapeControlBytes, and every byte from 0x80 up as "\xNN" too: for text whose bytes are no
// characters at all (the protocol trace quotes the command bytes it does not know), so that
// neither a terminal nor a reader that wants UTF-8 meets them raw.
std::string EscapeControlAndHighBytes(std::string_view Text);
