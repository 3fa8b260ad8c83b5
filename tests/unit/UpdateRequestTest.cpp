/*
 * Checks the request text at two levels against exact strings. The percent-encoding of a value is
 * compared first with chosen cases and then, for all 256 byte values, with a reference table from
 * Python. The composed request line comes next, with user name and password encoded by the same
 * rules.
 */
#include <gtest/gtest.h>

#include "tests/unit/PythonReference.h"
#include "update/service/UpdateRequest.h"

namespace {

TEST(UpdateRequestTest, PercentEncodesAllButUnreservedBytes) {
  struct Case {
    std::string value;
    std::string encoded;
  } const cases[] = {
      {"", ""},
      {"alice42", "alice42"},
      {"A-Z.a_z~09", "A-Z.a_z~09"},
      {"p&ss", "p%26ss"},
      {"a b", "a%20b"},
      {"1+1=2#%", "1%2B1%3D2%23%25"},
      {"line\r\nHost: evil", "line%0D%0AHost%3A%20evil"},
      {"\xFE\xFF", "%FE%FF"},
      {std::string("nul\0", 4), "nul%00"},
      {"?/", "%3F%2F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PercentEncode(c.value), c.encoded);
  }
}

TEST(UpdateRequestTest, EncodesEveryByteAsPythonQuotesIt) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Count and character make a one-byte string even for byte 0, which a C string would drop.
    EXPECT_EQ(PercentEncode(std::string(1, static_cast<char>(byte))), kPythonPercentEncoded[byte]);
  }
}

TEST(UpdateRequestTest, ComposesTheCgiRequestLine) {
  EXPECT_EQ(ComposeRequestLine("alice", "secret", "192.0.2.7"),
            "GET /cgi-bin/cgi_updateip.exe?username=alice&password=secret&ipaddress=192.0.2.7 "
            "HTTP/1.0");
  EXPECT_EQ(ComposeRequestLine("", "", "0.0.0.0"),
            "GET /cgi-bin/cgi_updateip.exe?username=&password=&ipaddress=0.0.0.0 HTTP/1.0");
  EXPECT_EQ(ComposeRequestLine("a b", "x&password=y", "1.2.3.4"),
            "GET /cgi-bin/cgi_updateip.exe?username=a%20b&password=x%26password%3Dy"
            "&ipaddress=1.2.3.4 HTTP/1.0");
  // A fourth argument adds a Host line, port included; the text still ends without a line break.
  EXPECT_EQ(ComposeRequestLine("alice", "secret", "192.0.2.7", "a.example:8443"),
            "GET /cgi-bin/cgi_updateip.exe?username=alice&password=secret&ipaddress=192.0.2.7 "
            "HTTP/1.0\r\nHost: a.example:8443");
}

}  // namespace
