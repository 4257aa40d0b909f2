#pragma once
// The two 8-bit character sets the program meets: Windows-1252, the set of typed text and of the
// byte strings shown in windows, and the PC OEM set (code page 437) that hosts and the terminal
// screen use.

#include <cstdint>

// The Unicode character of a Windows-1252 byte. The five bytes the set leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number, so every byte survives a
// round trip.
char16_t Cp1252ToUnicode(unsigned char Byte);

// The Windows-1252 byte of a Unicode character, or -1 when the set has none.
int UnicodeToCp1252(char32_t Code);

// The Unicode character drawn for a byte of the PC OEM set. Bytes below 0x80 are ASCII.
char16_t Cp437ToUnicode(unsigned char Byte);

// Translation of a typed Windows-1252 byte to the PC OEM set: below 0x80 unchanged, 0x80 to 0x9F
// a space, and 0 for a character the OEM set does not have (such a key is not sent).
unsigned char Cp1252ToCp437(unsigned char Byte);
