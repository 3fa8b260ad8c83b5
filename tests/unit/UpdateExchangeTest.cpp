#include <gtest/gtest.h>

#include "update/UpdateExchange.h"

namespace {

TEST(UpdateExchangeTest, ServerTextMayNameAPort) {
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

TEST(UpdateExchangeTest, NameThatDoesNotResolveAttemptsNoConnection) {
  StartSockets();
  TUpdateExchange exchange;
  EXPECT_FALSE(ConnectToServer(exchange, "no-such-host.invalid:8080"));
  EXPECT_EQ(exchange.ConnectError, "Unable to get hostname ()");
  EXPECT_EQ(exchange.ServerSocket.get(), kNoSocket);
}

}  // namespace
