#pragma once
// The two 8-bit character sets of the terminal screen: Windows-1252, the set the operator's typed
// characters are taken in, and the PC OEM set (code page 437) that hosts and the screen use.
// Window texts are not among them: those are UTF-8.

#include <cstdint>

// The Windows-1252 byte of a Unicode character, or -1 when the set has none.
int UnicodeToCp1252(char32_t Code);

// The Unicode character drawn for a byte of the PC OEM set. Bytes below 0x80 are ASCII.
char16_t Cp437ToUnicode(unsigned char Byte);

// Translation of a typed Windows-1252 byte to the PC OEM set: below 0x80 unchanged, 0x80 to 0x9F
// a space, and 0 for a character the OEM set does not have (such a key is not sent).
unsigned char Cp1252ToCp437(unsigned char Byte);
