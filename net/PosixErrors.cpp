/*
 * Turns Linux errno values and getaddrinfo() results into Windows Sockets numbers. Socket errors
 * go through a table of pairs, searched from the top; lookup results are mapped by a switch, which
 * falls back on the same table when the cause was a system error.
 */
#include "net/PosixErrors.h"

#include <netdb.h>

#include <cerrno>

#include "net/SockDef.h"

namespace {

struct ErrnoPair {
  int linux_errno;
  int bsd_number;
};

// Linux shares the first numbers with BSD but parts ways from EAGAIN on.
constexpr ErrnoPair kBsdNumbers[] = {
    {EPERM, 1},
    {ENOENT, 2},
    {ESRCH, 3},
    {EINTR, 4},
    {EIO, 5},
    {ENXIO, 6},
    {E2BIG, 7},
    {ENOEXEC, 8},
    {EBADF, 9},
    {ECHILD, 10},
    {EDEADLK, 11},
    {ENOMEM, 12},
    {EACCES, 13},
    {EFAULT, 14},
    {ENOTBLK, 15},
    {EBUSY, 16},
    {EEXIST, 17},
    {EXDEV, 18},
    {ENODEV, 19},
    {ENOTDIR, 20},
    {EISDIR, 21},
    {EINVAL, 22},
    {ENFILE, 23},
    {EMFILE, 24},
    {ENOTTY, 25},
    {ETXTBSY, 26},
    {EFBIG, 27},
    {ENOSPC, 28},
    {ESPIPE, 29},
    {EROFS, 30},
    {EMLINK, 31},
    {EPIPE, 32},
    {EDOM, 33},
    {ERANGE, 34},
    {EAGAIN, 35},
    {EINPROGRESS, 36},
    {EALREADY, 37},
    {ENOTSOCK, 38},
    {EDESTADDRREQ, 39},
    {EMSGSIZE, 40},
    {EPROTOTYPE, 41},
    {ENOPROTOOPT, 42},
    {EPROTONOSUPPORT, 43},
    {ESOCKTNOSUPPORT, 44},
    {EOPNOTSUPP, 45},
    {EPFNOSUPPORT, 46},
    {EAFNOSUPPORT, 47},
    {EADDRINUSE, 48},
    {EADDRNOTAVAIL, 49},
    {ENETDOWN, 50},
    {ENETUNREACH, 51},
    {ENETRESET, 52},
    {ECONNABORTED, 53},
    {ECONNRESET, 54},
    {ENOBUFS, 55},
    {EISCONN, 56},
    {ENOTCONN, 57},
    {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59},
    {ETIMEDOUT, 60},
    {ECONNREFUSED, 61},
    {ELOOP, 62},
    {ENAMETOOLONG, 63},
    {EHOSTDOWN, 64},
    {EHOSTUNREACH, 65},
    {ENOTEMPTY, 66},
};

constexpr int kWinsockBase = 10000;

}  // namespace

int WinsockErrorFromErrno(int error) {
  // ECONNREFUSED, for example, is paired with 61 and gives 10061. The pairs name the errno
  // constants, so the table does not depend on Linux's own numbers.
  for (const ErrnoPair& pair : kBsdNumbers) {
    if (pair.linux_errno == error) return kWinsockBase + pair.bsd_number;
  }
  return kWinsockBase;
}

int WinsockErrorFromLookup(int gai_error, int saved_errno) {
  switch (gai_error) {
    case EAI_NONAME:
      return kErrorHostNotFound;
    case EAI_AGAIN:
      return kErrorTryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kErrorNoData;
    case EAI_SYSTEM:
      // EAI_SYSTEM says only that errno holds the reason, so the caller must save errno right
      // after getaddrinfo(), before another call can overwrite it.
      return WinsockErrorFromErrno(saved_errno);
    default:
      return kErrorNoRecovery;
  }
}
