// The dyndns2 settings as the run and the settings check read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/service/UpdateExchange.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/settings/SettingsFile.h"

namespace {

TClientSettings Read(const std::string& server, const std::string& text) {
  TClientSettings settings;
  settings.ServerHost = server;
  ReadSettingsText(text, settings);
  return settings;
}

TEST(Dyndns2SettingsTest, KeysAreReadByTheSameLineRules) {
  const TClientSettings settings = Read(
      "h", "protocol: dyndns2\r\nhostname: a.example, b.example\r\nupdatepath:/x\r\nProtocol: y\n");
  EXPECT_EQ(settings.Protocol, "dyndns2");
  EXPECT_EQ(settings.HostName, "a.example, b.example");
  EXPECT_EQ(settings.UpdatePath, "x");  // the separator goes, as with every key
  EXPECT_TRUE(UsesDyndns2(settings));
  EXPECT_FALSE(UnknownProtocol(settings));

  const TClientSettings without = Read("h", "username: a\n");
  EXPECT_FALSE(UsesDyndns2(without));
  EXPECT_FALSE(UnknownProtocol(without));
  EXPECT_TRUE(UnknownProtocol(Read("h", "protocol: DynDNS2\n")));
}

TEST(Dyndns2SettingsTest, ServerTextGivesSchemeHostAndPort) {
  const struct {
    const char* server;
    bool secure;
    const char* host;
    std::uint16_t port;
    const char* host_header;
  } cases[] = {
      {"members.example.net", true, "members.example.net", 443, "members.example.net"},
      {"https://members.example.net", true, "members.example.net", 443, "members.example.net"},
      {"https://members.example.net:8443/", true, "members.example.net", 8443,
       "members.example.net:8443"},
      {"members.example.net:80", true, "members.example.net", 80, "members.example.net:80"},
      {"http://members.example.net", false, "members.example.net", 80, "members.example.net"},
      {"http://127.0.0.1:8245/", false, "127.0.0.1", 8245, "127.0.0.1:8245"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    const TDyndns2Settings settings = ReadDyndns2Settings(Read(c.server, "hostname: a.example"));
    EXPECT_EQ(settings.problems, std::vector<std::string>{});
    EXPECT_EQ(settings.secure, c.secure);
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(HostLineValue({settings.host, settings.port, settings.secure}), c.host_header);
    EXPECT_EQ(settings.path, "/nic/update");
  }
}

TEST(Dyndns2SettingsTest, NamesWhatKeepsARunFromSending) {
  const std::string twenty_one = [] {
    std::string names;
    for (int i = 0; i < 21; ++i) names += "h" + std::to_string(i) + ".example,";
    return names.substr(0, names.size() - 1);
  }();
  const struct {
    const char* name;
    std::string server;
    std::string text;
    std::vector<std::string> problems;
  } cases[] = {
      {"NoHostName", "h", "", {"no host name: \"hostname\" names the host names to update"}},
      {"EmptyName", "h", "hostname: a.example,,b.example", {"hostname: \"\" is not a host name"}},
      {"NameWithUnderscore",
       "h",
       "hostname: my_host.example",
       {"hostname: \"my_host.example\" is not a host name"}},
      {"NameWithHyphenAtALabelsEnd",
       "h",
       "hostname: a-.example",
       {"hostname: \"a-.example\" is not a host name"}},
      {"LabelOf64",
       "h",
       "hostname: " + std::string(64, 'a') + ".example",
       {"hostname: \"" + std::string(64, 'a') + ".example\" is not a host name"}},
      {"TwentyOneNames",
       "h",
       "hostname: " + twenty_one,
       {"hostname: 21 host names, at most 20 fit in one request"}},
      {"ColonInUserName",
       "h",
       "hostname: a.example\nusername: a:b",
       {"the user name contains \":\", which basic authentication cannot carry"}},
      {"PathWithoutSlash",
       "h",
       "hostname: a.example\nupdatepath: nic",
       {"updatepath: \"nic\" is not a path (it starts with \"/\", at most 200 characters)"}},
      // The server's name goes into the Host line: nothing else may.
      {"ServerWithALineEnd",
       "h.example\r\nX-Evil",
       "hostname: a.example",
       {"the server \"h.example??X-Evil\" is not a host name or IPv4 address (scheme, host and "
        "port only)"}},
      {"ServerWithAPath",
       "http://h.example/nic",
       "hostname: a.example",
       {"the server \"h.example/nic\" is not a host name or IPv4 address (scheme, host and port "
        "only)"}},
      {"ServerWithABadPort",
       "h.example:99999",
       "hostname: a.example",
       {"the server \"h.example:99999\" has no valid port after \":\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadDyndns2Settings(Read(c.server, c.text)).problems, c.problems);
  }
  const TDyndns2Settings twenty =
      ReadDyndns2Settings(Read("h", "hostname: " + twenty_one.substr(0, twenty_one.rfind(','))));
  EXPECT_EQ(twenty.problems, std::vector<std::string>{});
  EXPECT_EQ(twenty.host_names.size(), 20u);
  EXPECT_EQ(
      JoinedHostNames(ReadDyndns2Settings(Read("h", "hostname: a.example , b.example")).host_names),
      "a.example,b.example");
}

}  // namespace
