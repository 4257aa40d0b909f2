#pragma once
// Telnet command and option codes (RFC 854 and the option RFCs named below).

#include <cstdint>

namespace telnet {
// Commands.
inline constexpr std::uint8_t EOR = 239;  // end of record (RFC 885)
inline constexpr std::uint8_t SE = 240;   // end of sub-negotiation
inline constexpr std::uint8_t IP = 244;   // interrupt process
inline constexpr std::uint8_t AO = 245;   // abort output
inline constexpr std::uint8_t AYT = 246;  // are you there
inline constexpr std::uint8_t EC = 247;   // erase character
inline constexpr std::uint8_t EL = 248;   // erase line
inline constexpr std::uint8_t SB = 250;   // begin sub-negotiation
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t IAC = 255;

// Options.
inline constexpr std::uint8_t TRANSMIT_BINARY = 0;    // RFC 856
inline constexpr std::uint8_t ECHO = 1;               // RFC 857
inline constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;  // RFC 858
inline constexpr std::uint8_t SEND_LOCATION = 23;     // RFC 779
inline constexpr std::uint8_t TERMINAL_TYPE = 24;     // RFC 1091
inline constexpr std::uint8_t END_OF_RECORD = 25;     // RFC 885

// Sub-negotiation qualifiers.
inline constexpr std::uint8_t IS = 0;
inline constexpr std::uint8_t SEND = 1;
}  // namespace telnet
