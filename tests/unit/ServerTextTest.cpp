// Every reader of a server text or a page's address, side by side: they
// agree on what a port is, and each keeps its own rules for the rest.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/address/CheckPages.h"
#include "update/service/UpdateExchange.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/text/ServerText.h"

namespace {

// Cannot be mistaken for an accepted server, since HostAndPort always puts a blank and a port
// after the host.
constexpr char kRefused[] = "refused";

// A blank divides the two because a host may itself hold colons here: "a:b:81" reads as "a:b 81",
// while "host:0", whose port is refused, reads as "host:0 80".
std::string HostAndPort(const std::string& host, std::uint16_t port) {
  return host + " " + std::to_string(port);
}

// The service's own server text, plain or "https://".
std::string AsServiceServer(const std::string& text) {
  const std::optional<TServerAddress> address = ParseServerText(text, kDefaultServerPort);
  if (!address) return kRefused;
  return (address->secure ? "secure " : "") + HostAndPort(address->host, address->port);
}

// A check page, whose server keeps its ":PORT" for the Host: line and the
// connection, which reads it as the service's server text.
std::string AsCheckPage(const std::string& url) {
  const TCheckIPSetting setting = ParseCheckIP(url);
  if (setting.kind != TCheckIPSetting::TKind::kPages) return kRefused;
  // The helper looks at the first page only, so callers pass a single URL.
  const TCheckPage& page = setting.pages.front();
  // ParseCheckIP has taken the scheme off, so it is put back for the second reading; without it a
  // secure page that names no port would get 80 instead of 443. If that reading refused the
  // server, the result would be "refused /ip", which matches no expected value.
  return AsServiceServer((page.secure ? "https://" : "") + page.server) + " " + page.path;
}

std::string AsDyndns2Server(const std::string& text) {
  TClientSettings settings;
  settings.ServerHost = text;
  // Any problem counts as a refusal below, so a host name is filled in to leave the server text as
  // the only thing that decides.
  settings.HostName = "a.example";
  const TDyndns2Settings read = ReadDyndns2Settings(settings);
  if (!read.problems.empty()) return kRefused;
  return (read.secure ? "secure " : "") + HostAndPort(read.host, read.port);
}

// A port that is refused is no error here: the whole text becomes the host and the default port
// applies, so "host:65536" gives that same host and port 80. The last colon is the one that
// divides, as "a:b:81" shows.
TEST(ServerTextTest, ServerTextMayNameAPort) {
  struct Case {
    std::string server;
    std::string host;
    std::uint16_t port;
  } const cases[] = {
      {"members.example.net", "members.example.net", 80},
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"host:1", "host", 1},
      {"host:65535", "host", 65535},
      {"host:65536", "host:65536", 80},
      {"host:0", "host:0", 80},
      {"host:", "host:", 80},
      {"host:http", "host:http", 80},
      {"host:+80", "host:+80", 80},
      {"host:000080", "host:000080", 80},
      {"a:b:81", "a:b", 81},
      {"", "", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const TServerAddress address = SplitServerAddress(c.server, kDefaultServerPort);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

// The prefix turns on strict reading: a bad port, a path, a user name or a blank makes the text
// invalid instead of part of the host. It also changes the default port to 443 and allows one
// closing slash.
TEST(ServerTextTest, HttpsPrefixAsksForASecureConnection) {
  struct Case {
    std::string server;
    bool valid;
    std::string host;
    std::uint16_t port;
    bool secure;
    // Names the port unless it is the default for the kind of connection: 80 is left out for a
    // plain server but written for a secure one, as in "a.example:80".
    std::string host_line;
  } const cases[] = {
      {"members.example.net", true, "members.example.net", 80, false, "members.example.net"},
      {"members.example.net:8080", true, "members.example.net", 8080, false,
       "members.example.net:8080"},
      // Without the prefix the text is what it always was, however odd.
      {"http://a.example", true, "http://a.example", 80, false, "http://a.example"},
      {"https://a.example", true, "a.example", 443, true, "a.example"},
      {"HTTPS://a.example/", true, "a.example", 443, true, "a.example"},
      {"https://a.example:8443", true, "a.example", 8443, true, "a.example:8443"},
      {"https://a.example:80", true, "a.example", 80, true, "a.example:80"},
      {"https://127.0.0.1:4443/", true, "127.0.0.1", 4443, true, "127.0.0.1:4443"},
      {"https://", false, "", 0, false, ""},
      {"https://:443", false, "", 0, false, ""},
      {"https://a.example:", false, "", 0, false, ""},
      {"https://a.example:0", false, "", 0, false, ""},
      {"https://a.example:65536", false, "", 0, false, ""},
      {"https://a.example:x", false, "", 0, false, ""},
      {"https://a:b:443", false, "", 0, false, ""},
      {"https://a.example/path", false, "", 0, false, ""},
      {"https://user@a.example", false, "", 0, false, ""},
      {"https://a.example\r\nX: y", false, "", 0, false, ""},
      {"https://a example", false, "", 0, false, ""},
      {"https://a.example?x", false, "", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const std::optional<TServerAddress> address = ParseServerText(c.server, kDefaultServerPort);
    // Has to be an ASSERT, since the checks below dereference the address. Rows that are not valid
    // leave the loop at the next line, so their remaining fields are only fillers.
    ASSERT_EQ(address.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->secure, c.secure);
    EXPECT_EQ(HostLineValue(*address), c.host_line);
  }
}

// A port is one to five digits with a value from 1 to 65535. Leading zeros are fine within that
// length: ":00080" is 80, but ":000080" has six digits and is refused.
TEST(ServerTextTest, EveryReaderTakesTheSamePorts) {
  const struct {
    const char* suffix;
    std::optional<std::uint16_t> port;  // none: the port is refused
  } cases[] = {
      {":1", 1},
      {":8080", 8080},
      {":65535", 65535},
      {":00080", 80},
      {":0", std::nullopt},
      {":65536", std::nullopt},
      {":99999", std::nullopt},
      {":", std::nullopt},
      {":http", std::nullopt},
      {":+80", std::nullopt},
      {":-1", std::nullopt},
      {":000080", std::nullopt},
      {":8x", std::nullopt},
      {":8 0", std::nullopt},
      {":0x50", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string host = "h.example";
    const std::string server = host + c.suffix;
    SCOPED_TRACE(server);
    if (c.port) {
      EXPECT_EQ(AsServiceServer(server), HostAndPort(host, *c.port));
      EXPECT_EQ(AsServiceServer("https://" + server), "secure " + HostAndPort(host, *c.port));
      EXPECT_EQ(AsCheckPage("http://" + server + "/ip"), HostAndPort(host, *c.port) + " /ip");
      EXPECT_EQ(AsCheckPage("https://" + server + "/ip"),
                "secure " + HostAndPort(host, *c.port) + " /ip");
      EXPECT_EQ(AsDyndns2Server(server), "secure " + HostAndPort(host, *c.port));
      EXPECT_EQ(AsDyndns2Server("http://" + server), HostAndPort(host, *c.port));
    } else {
      // The plain service text has always taken a refused port as part of the host.
      EXPECT_EQ(AsServiceServer(server), HostAndPort(server, 80));
      EXPECT_EQ(AsServiceServer("https://" + server), kRefused);
      // This refusal must come from ParseCheckIP itself. Had it let ":0" through, the service's
      // reading would have made it part of the host and given "h.example:0 80 /ip".
      EXPECT_EQ(AsCheckPage("http://" + server + "/ip"), kRefused);
      EXPECT_EQ(AsCheckPage("https://" + server + "/ip"), kRefused);
      EXPECT_EQ(AsDyndns2Server(server), kRefused);
      EXPECT_EQ(AsDyndns2Server("http://" + server), kRefused);
    }
  }
}

// Where the readers differ they differ on purpose: the service's plain text
// is what it always was, pages and dyndns2 servers name hosts only.
TEST(ServerTextTest, EachReaderKeepsItsOwnShape) {
  const struct {
    const char* text;
    const char* service;
    const char* page;  // the text as "http://TEXT/ip"
    const char* dyndns2;
  } cases[] = {
      {"h.example", "h.example 80", "h.example 80 /ip", "secure h.example 443"},
      {"a:b:81", "a:b 81", kRefused, kRefused},
      {":81", " 81", kRefused, kRefused},
      {"h.example:81/", "h.example:81/ 80", "h.example 81 //ip", "secure h.example 81"},
      {"http://h.example:81", "http://h.example 81", kRefused, "h.example 81"},
      {"HTTPS://h.example:81", "secure h.example 81", kRefused, "secure h.example 81"},
      {"Https://h.example:81", "secure h.example 81", kRefused, "secure h.example 81"},
      {"HTTP://h.example:81", "HTTP://h.example 81", kRefused, "h.example 81"},
      {"https://h.example:81/", "secure h.example 81", kRefused, "secure h.example 81"},
      {"https://h.example:81/x", kRefused, kRefused, kRefused},
      {"https://a:b:81", kRefused, kRefused, kRefused},
      {"https://:81", kRefused, kRefused, kRefused},
      {"user@h.example:81", "user@h.example 81", kRefused, kRefused},
      {"h_x.example:81", "h_x.example 81", "h_x.example 81 /ip", kRefused},
      {"", " 80", kRefused, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsServiceServer(c.text), c.service);
    EXPECT_EQ(AsCheckPage(std::string("http://") + c.text + "/ip"), c.page);
    EXPECT_EQ(AsDyndns2Server(c.text), c.dyndns2);
  }
}

}  // namespace
