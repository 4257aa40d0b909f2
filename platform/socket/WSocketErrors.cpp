// Windows Sockets error texts and the translation of this system's error codes into that numbering.

#include "WSocketErrors.h"

#include <netdb.h>

#include <cerrno>
#include <string>

#include "WSocket.h"

namespace {

// Turns errno values and getaddrinfo() results into Windows Sockets numbers, and those numbers
// into the texts the operator reads. A failure passes through in two steps: FromErrno or
// FromResolver translates the system's code by a shared table, then WSocketErrorDesc or
// WSocketErrorMessage looks up the resulting number in a table of texts. The describing functions
// do no translation themselves, so a raw system code has to be translated first. Both tables are
// constant, and the only outside state read is errno, for EAI_SYSTEM.
struct ErrorText {
  int code;
  const char* text;
};

// The fixed description of every Windows Sockets number the operator may see.
constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};
// Adding or removing a row stops the build until this count is changed too. It checks the number
// of rows only, not that the codes are distinct or the texts right.
static_assert(std::size(kErrorTexts) == 51);

struct Translation {
  int system;
  int wsa;
};

// errno values are positive and getaddrinfo() results negative on this system, so one table
// translates both. EAGAIN stands for EWOULDBLOCK and EOPNOTSUPP for ENOTSUP (same values here).
static_assert(EAI_NONAME < 0 && EAI_AGAIN < 0 && EAI_FAIL < 0 && EAI_NODATA < 0);
// Callers act on these numbers as well as showing them. TryToSend stops and waits for room on
// 10035 (EAGAIN), and ends the connection on 10054, so EPIPE is handled there just like
// ECONNRESET. Several system codes may share one number, as EACCES and EPERM share 10013, so a
// number cannot be turned back into its errno.
constexpr Translation kTranslations[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    // A send after the peer went away: the same loss of the connection as a reset.
    {EPIPE, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
    // Name and service lookups.
    {EAI_NONAME, 11001},
    {EAI_AGAIN, 11002},
    {EAI_FAIL, 11003},
    {EAI_NODATA, 11004},
    {EAI_ADDRFAMILY, 11004},
    {EAI_SERVICE, 11004},
    {EAI_FAMILY, 10047},
    {EAI_SOCKTYPE, 10044},
    {EAI_BADFLAGS, 10022},
    {EAI_MEMORY, 10055},
};

// The first matching row wins, so a second row for the same system code would have no effect.
int Translate(int SystemCode) {
  for (const Translation& row : kTranslations) {
    if (row.system == SystemCode) {
      return row.wsa;
    }
  }
  // With no row for EIO, for example, its own value comes back and still appears in the message,
  // though without a description.
  return SystemCode;
}

}  // namespace

namespace wsa {

int FromErrno(int Errno) {
  return Errno == 0 ? kNoError : Translate(Errno);
}

int FromResolver(int EaiCode) {
  if (EaiCode == 0) {
    return kNoError;
  }
  // EAI_SYSTEM has no row in the table: the cause is in errno, which must still hold the lookup's
  // error when this runs.
  if (EaiCode == EAI_SYSTEM) {
    return FromErrno(errno);
  }
  return Translate(EaiCode);
}

}  // namespace wsa

std::string WSocketErrorDesc(int ErrCode) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.code == ErrCode) {
      return row.text;
    }
  }
  return "Not a WinSock error";
}

// Gives two lines with no break at the end: 10061 and "Connect" become "Error 10061 in function
// Connect", then "Connection refused".
std::string WSocketErrorMessage(int ErrCode, const std::string& Operation) {
  return "Error " + std::to_string(ErrCode) + " in function " + Operation + "\r\n" +
         WSocketErrorDesc(ErrCode);
}
