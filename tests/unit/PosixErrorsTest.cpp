/*
 * Pins the numbers by which socket and lookup failures are told on a POSIX system: an errno
 * becomes 10000 plus the BSD number of the same error, and a getaddrinfo failure gets a lookup
 * code or, for EAI_SYSTEM, the code of the errno passed with it.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "net/PosixErrors.h"
#include "net/SockDef.h"

namespace {

// Adding 10000 to the Linux errno would not do: EAGAIN is 11 on Linux but must give 10035, and
// EDEADLK is 35 there but must give 10011.
TEST(PosixErrorsTest, MapsErrnoOntoTheBsdNumbering) {
  struct Case {
    int error;
    int code;
  } const cases[] = {
      {EPERM, 10001},
      {EINTR, 10004},
      {EBADF, 10009},
      {EACCES, 10013},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {EPIPE, 10032},
      {EAGAIN, 10035},
      {EINPROGRESS, 10036},
      {EALREADY, 10037},
      {ENOTSOCK, 10038},
      {EMSGSIZE, 10040},
      {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},
      {ENETUNREACH, 10051},
      {ECONNABORTED, 10053},
      {ECONNRESET, 10054},
      {ENOBUFS, 10055},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {ELOOP, 10062},
      {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},
      {EHOSTUNREACH, 10065},
      {ENOTEMPTY, 10066},
      {EDEADLK, 10011},
      {EIO, 10005},
      // Linux-only errors have no BSD number and so no text.
      {ENOMEDIUM, 10000},
      {EKEYREVOKED, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(WinsockErrorFromErrno(c.error), c.code);
  }
}

TEST(PosixErrorsTest, LookupFailuresGetTheirOwnCodes) {
  EXPECT_EQ(WinsockErrorFromLookup(EAI_NONAME, 0), kErrorHostNotFound);
  EXPECT_EQ(WinsockErrorFromLookup(EAI_AGAIN, 0), kErrorTryAgain);
  EXPECT_EQ(WinsockErrorFromLookup(EAI_FAIL, 0), kErrorNoRecovery);
  EXPECT_EQ(WinsockErrorFromLookup(EAI_NODATA, 0), kErrorNoData);
  // EAI_SYSTEM leaves the cause in errno, so here the second argument decides the code.
  EXPECT_EQ(WinsockErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

}  // namespace
