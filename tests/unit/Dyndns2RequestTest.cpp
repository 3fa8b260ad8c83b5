// The dyndns2 request, byte for byte, from its values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/service/Dyndns2Request.h"

namespace {

const std::string kAgent = std::string("\r\nUser-Agent: Kestrune/") + KESTRUNE_VERSION;

TEST(Dyndns2RequestTest, ComposesTheRequestHead) {
  const struct {
    const char* name;
    const char* host_header;
    const char* path;
    std::vector<std::string> host_names;
    const char* user;
    const char* password;
    std::string expected;
  } cases[] = {
      {"OneName",
       "members.example.net",
       "/nic/update",
       {"home.example.net"},
       "alice",
       "s3cret",
       "GET /nic/update?hostname=home.example.net&myip=203.0.113.7 HTTP/1.0\r\n"
       "Host: members.example.net" +
           kAgent + "\r\nAuthorization: Basic YWxpY2U6czNjcmV0"},
      {"SeveralNamesJoinedByCommas",
       "members.example.net:8245",
       "/nic/update",
       {"a.example.net", "b.example.net", "c.example.net"},
       "alice",
       "s3cret",
       "GET /nic/update?hostname=a.example.net,b.example.net,c.example.net&myip=203.0.113.7 "
       "HTTP/1.0\r\nHost: members.example.net:8245" +
           kAgent + "\r\nAuthorization: Basic YWxpY2U6czNjcmV0"},
      // The password never reaches the query, whatever it holds.
      {"AwkwardPasswordOnlyInTheHeader",
       "h.example",
       "/nic/update",
       {"n.example"},
       "bob",
       "a b:+&=%#?/\r\n",
       "GET /nic/update?hostname=n.example&myip=203.0.113.7 HTTP/1.0\r\nHost: h.example" + kAgent +
           "\r\nAuthorization: Basic Ym9iOmEgYjorJj0lIz8vDQo="},
      {"EmptyAccount",
       "h.example",
       "/nic/update",
       {"n.example"},
       "",
       "",
       "GET /nic/update?hostname=n.example&myip=203.0.113.7 HTTP/1.0\r\nHost: h.example" + kAgent +
           "\r\nAuthorization: Basic Og=="},
      // A path keeps its slashes; everything else that could end it or
      // start a query is encoded.
      {"ProvidersPathEncoded",
       "h.example",
       "/v3/up date?x=1#y\r\n",
       {"n.example"},
       "u",
       "p",
       "GET /v3/up%20date%3Fx%3D1%23y%0D%0A?hostname=n.example&myip=203.0.113.7 HTTP/1.0\r\n"
       "Host: h.example" +
           kAgent + "\r\nAuthorization: Basic dTpw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposeDyndns2Request(
                  {c.host_header, c.path, c.host_names, "203.0.113.7", c.user, c.password}),
              c.expected);
  }
}

TEST(Dyndns2RequestTest, ValuesFromOutsideCannotAddFieldsOrLines) {
  const std::vector<std::string> names = {"a&myip=1.2.3.4", "b\r\nX-Evil: 1"};
  const std::string request =
      ComposeDyndns2Request({"h.example", "/nic/update", names, "1.1.1.1&x", "u", "p"});
  EXPECT_EQ(request.substr(0, request.find(" HTTP/1.0")),
            "GET /nic/update?hostname=a%26myip%3D1.2.3.4,b%0D%0AX-Evil%3A%201&myip=1.1.1.1%26x");
  EXPECT_EQ(request.find("\r\nX-Evil"), std::string::npos);
}

}  // namespace
