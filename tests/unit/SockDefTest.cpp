/*
 * Looks up a table of codes with SocketErrorText and compares each text, with an empty one
 * expected for codes that have none.
 */
#include <gtest/gtest.h>

#include "net/SockDef.h"

namespace {

// The codes are the Windows Sockets numbers on every platform: a refused connection is 10061, not
// Linux's own 111.
TEST(SockDefTest, ErrorTextsAreKeyedByWindowsSocketsCodes) {
  struct Case {
    int code;
    const char* text;
  } const cases[] = {
      {10001, "Not owner"},
      {10035, "Operation would block"},
      {10047, "Address family not supported by protocol family"},
      {10054, "Connection reset by peer"},
      {10059, "Too many references: can't splice"},
      {10060, "Connection timed out"},
      {10061, "Connection refused"},
      {10065, "No route to host"},
      {10066, "Directory not empty"},
      {10100, "OS/2 Error"},
      // Codes between the rows, lookup failures and strangers have no text.
      {10000, ""},
      {10002, ""},
      {10067, ""},
      {11001, ""},
      {11004, ""},
      {0, ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SocketErrorText(c.code), c.text);
  }
}

}  // namespace
