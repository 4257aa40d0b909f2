#pragma once
// Text that leaves the program in a form whose readers insist on UTF-8 (an XML report, say), when
// what it holds came from outside as bytes: a host text, a message quoting a reply.

#include <string>
#include <string_view>

// Bytes as valid UTF-8: every byte that does not belong to a valid UTF-8 sequence (a stray
// continuation byte, a sequence cut short, an overlong form, an encoded surrogate, a value past
// U+10FFFF) becomes U+FFFD. Valid text, ASCII included, comes back unchanged.
std::string ValidUtf8(std::string_view Bytes);
