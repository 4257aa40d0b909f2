#pragma once
// Windows Sockets error numbers and their translation from this system's codes.
//
// The socket reports every failure in the Windows Sockets numbering, whatever the system under it
// says, because the telnet engine, its messages and the operator's texts are written against it.

namespace wsa {

inline constexpr int kNoError = 0;
inline constexpr int kInvalid = 10022;          // WSAEINVAL
inline constexpr int kWouldBlock = 10035;       // WSAEWOULDBLOCK
inline constexpr int kNotSocket = 10038;        // WSAENOTSOCK
inline constexpr int kNetUnreachable = 10051;   // WSAENETUNREACH
inline constexpr int kConnAborted = 10053;      // WSAECONNABORTED
inline constexpr int kConnReset = 10054;        // WSAECONNRESET
inline constexpr int kNotConnected = 10057;     // WSAENOTCONN
inline constexpr int kTimedOut = 10060;         // WSAETIMEDOUT
inline constexpr int kConnRefused = 10061;      // WSAECONNREFUSED
inline constexpr int kHostDown = 10064;         // WSAEHOSTDOWN
inline constexpr int kHostUnreachable = 10065;  // WSAEHOSTUNREACH
inline constexpr int kNoData = 11004;           // WSANO_DATA

// The Windows Sockets number for an errno value. A value without a counterpart is returned
// unchanged (and is then described as "Not a WinSock error").
int FromErrno(int Errno);

// The Windows Sockets number for a getaddrinfo() result; EAI_SYSTEM takes the number from errno.
int FromResolver(int EaiCode);

}  // namespace wsa
