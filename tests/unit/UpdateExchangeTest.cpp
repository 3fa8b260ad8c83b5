#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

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

TEST(UpdateExchangeTest, SocketThatCannotBeMadeIsReportedLetterForLetter) {
#ifdef _WIN32
  GTEST_SKIP() << "no descriptor limit to run out of here";
#else
  StartSockets();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t allowed = limit.rlim_cur;
  // No descriptor may be opened, so the socket cannot be made.
  limit.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  TUpdateExchange exchange;
  const bool connected = ConnectToServer(exchange, "127.0.0.1:1");
  limit.rlim_cur = allowed;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

  EXPECT_FALSE(connected);
  EXPECT_EQ(exchange.ConnectError, "Unable to intiailize socket (Too many open files)");
  EXPECT_EQ(exchange.ServerSocket.get(), kNoSocket);
#endif
}

}  // namespace
