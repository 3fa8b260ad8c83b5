// The exchange over the fake socket backend, which plays every send and
// receive call as the test scripts it.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "tests/support/FakeSockets.h"
#include "update/service/UpdateExchange.h"

namespace {

constexpr int kTooManyOpenFiles = 10024;
constexpr int kConnectionRefused = 10061;
constexpr int kConnectionReset = 10054;
const std::string kRequestLine = "GET /cgi-bin/cgi_updateip.exe?username=a&password=b HTTP/1.0";

TEST(UpdateExchangeTest, TimeoutSettingBoundsTheConnectAndTheFirstReplyBytes) {
  using std::chrono::milliseconds;
  struct Case {
    const char* timeout;
    milliseconds connect;
    milliseconds first_data;
  } const cases[] = {
      {"", milliseconds(21000), milliseconds(14250)},
      {"2", milliseconds(2000), milliseconds(2000)},
      {" 30", milliseconds(30000), milliseconds(30000)},
      {"60", milliseconds(60000), milliseconds(60000)},
      {"61", milliseconds(60000), milliseconds(60000)},
      {"2147483647", milliseconds(60000), milliseconds(60000)},
      // Values that are no time at all leave the defaults.
      {"0", milliseconds(21000), milliseconds(14250)},
      {"-5", milliseconds(21000), milliseconds(14250)},
      {"soon", milliseconds(21000), milliseconds(14250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    const TExchangeBounds bounds = ExchangeBoundsFor(c.timeout);
    EXPECT_EQ(bounds.connect, c.connect);
    EXPECT_EQ(bounds.first_data, c.first_data);
    EXPECT_EQ(bounds.reply_completion, milliseconds(1000));
  }
}

class ExchangeOverFakeSockets : public testing::Test {
 protected:
  void SetUp() override {
    StartSockets();
    Rescript();
  }

  // A fresh script in which "server.test" resolves, to loopback first.
  void Rescript() {
    ResetFakeSockets();
    fake_.hosts["server.test"] = {FakeAddress(127, 0, 0, 1), FakeAddress(192, 0, 2, 80)};
  }

  // Connects, sends the request and reads the reply as a run does.
  void Exchange() {
    ASSERT_TRUE(ConnectToServer(exchange_, "server.test"));
    SendRequest(exchange_, kRequestLine);
  }

  std::string Reply() const {
    return std::string(exchange_.Reply.ReplyBuffer.data(),
                       static_cast<std::size_t>(exchange_.Reply.ReplyLength));
  }

  void ExpectNoSocketLeft() const {
    EXPECT_TRUE(fake_.open_sockets.empty());
    EXPECT_EQ(fake_.bad_closes, 0);
    EXPECT_EQ(exchange_.ServerSocket.get(), kNoSocket);
  }

  FakeSockets& fake_ = ResetFakeSockets();
  TUpdateExchange exchange_;
};

TEST_F(ExchangeOverFakeSockets, ConnectsToTheNamesFirstAddressOnItsPort) {
  ASSERT_TRUE(ConnectToServer(exchange_, "server.test:8080"));
  ASSERT_EQ(fake_.connects.size(), 1u);
  // A loopback address is fine for a server: only the machine's own name
  // leaves such addresses out.
  EXPECT_EQ(fake_.connects[0].sin_addr, FakeAddress(127, 0, 0, 1));
  EXPECT_EQ(fake_.connects[0].sin_port, HostToNetworkShort(8080));
  EXPECT_EQ(fake_.open_sockets.size(), 1u);
  EXPECT_TRUE(exchange_.ConnectError.empty());
}

TEST_F(ExchangeOverFakeSockets, FailedConnectionLeavesNoSocket) {
  struct Case {
    const char* name;
    const char* server;
    int socket_error;
    int connect_error;
    const char* reason;
    std::size_t connects;
  } const cases[] = {
      // The misspelling is the original client's, kept letter for letter.
      {"NoSocket", "server.test", kTooManyOpenFiles, 0,
       "Unable to intiailize socket (Too many open files)", 0},
      {"NameNotFound", "nowhere.test", 0, 0, "Unable to get hostname ()", 0},
      {"Refused", "server.test", 0, kConnectionRefused, "Unable to connect (Connection refused)",
       1},
      {"NotAnHttpsAddress", "https://server.test/update", 0, 0,
       "not an https://HOST[:PORT] address", 0},
      {"SecureRefused", "https://server.test", 0, kConnectionRefused,
       "Unable to connect (Connection refused)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rescript();
    fake_.socket_error = c.socket_error;
    fake_.connect_error = c.connect_error;
    EXPECT_FALSE(ConnectToServer(exchange_, c.server));
    EXPECT_EQ(exchange_.ConnectError, c.reason);
    EXPECT_EQ(fake_.connects.size(), c.connects);
    ExpectNoSocketLeft();
  }
}

// The handshake's failures that need no certificate, with the real TLS
// library over the scripted sockets: the line says why and the socket goes.
TEST_F(ExchangeOverFakeSockets, FailedHandshakeSaysWhyAndLeavesNoSocket) {
  struct Case {
    const char* name;
    std::deque<FakeReceive> receives;
    const char* reason;
  } const cases[] = {
      {"ClosedAtOnce", {}, "the server broke off the handshake"},
      {"Reset", {{"", kConnectionReset}}, "the server broke off the handshake"},
      {"PlainHttpReply",
       {{"HTTP/1.0 400 Bad Request\r\n\r\n", 0}},
       "the server did not answer with a TLS handshake"},
      // The rest of the line is the TLS library's own words.
      {"HandshakeFailureAlert",
       {{std::string("\x15\x03\x03\x00\x02\x02\x28", 7), 0}},
       "the secure connection failed: "},
      {"ProtocolVersionAlert",
       {{std::string("\x15\x03\x01\x00\x02\x02\x46", 7), 0}},
       "the server offers only old protocol versions, and TLS 1.2 or newer is needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rescript();
    fake_.receives = c.receives;
    EXPECT_FALSE(ConnectToServer(exchange_, "https://server.test"));
    EXPECT_EQ(exchange_.ConnectError.substr(0, std::string(c.reason).size()), c.reason);
    EXPECT_EQ(exchange_.ConnectError.size() > std::string(c.reason).size(),
              std::string(c.reason).back() == ' ');
    EXPECT_EQ(fake_.connects.size(), 1u);
    // What left is the library's greeting, which names the server.
    EXPECT_NE(fake_.sent.find("server.test"), std::string::npos);
    ExpectNoSocketLeft();
  }
}

TEST_F(ExchangeOverFakeSockets, RequestGoesOutWholeWhateverEachSendTakes) {
  const std::string request = kRequestLine + "\r\n\r\n";
  struct Case {
    const char* name;
    std::deque<FakeSend> sends;
  } const cases[] = {
      {"AllAtOnce", {}},
      {"OneByteAtATime", std::deque<FakeSend>(request.size(), FakeSend{1})},
      {"InterruptedFirst", {{0, kErrorInterrupted}}},
      {"PiecesBetweenWaits",
       {{10}, {0, kErrorWouldBlock}, {5}, {0, kErrorInterrupted}, {0, kErrorWouldBlock}, {7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rescript();
    fake_.sends = c.sends;
    Exchange();
    EXPECT_EQ(fake_.sent, request);
    ExpectNoSocketLeft();
  }
}

TEST_F(ExchangeOverFakeSockets, SendingStopsAtAnErrorThatIsNotATransientOne) {
  fake_.sends = {{4}, {0, kConnectionReset}};
  fake_.receives = {{"HTTP/1.0 400 Bad Request\r\n\r\n"}};
  Exchange();
  EXPECT_EQ(fake_.sent, kRequestLine.substr(0, 4));
  EXPECT_EQ(fake_.send_calls, 2);
  // Whatever the server says about the broken request is still read.
  EXPECT_EQ(Reply(), "HTTP/1.0 400 Bad Request\r\n\r\n");
  ExpectNoSocketLeft();
}

TEST_F(ExchangeOverFakeSockets, ReplyIsPutTogetherAcrossInterruptedAndEmptyReads) {
  fake_.receives = {{"HTTP/1.0 200 OK\r\n"}, {"", kErrorInterrupted}, {"\r\n<TITLE>10"},
                    {"", kErrorWouldBlock},  {"", kErrorInterrupted}, {"15</TITLE>\r\n"}};
  Exchange();
  EXPECT_EQ(Reply(), "HTTP/1.0 200 OK\r\n\r\n<TITLE>1015</TITLE>\r\n");
  EXPECT_EQ(ReadStatusCode(exchange_.Reply), 200);
  EXPECT_EQ(ReadResultTitle(exchange_.Reply), "1015");
  ExpectNoSocketLeft();
}

TEST_F(ExchangeOverFakeSockets, ReadingEndsWithWhatCameBefore) {
  struct Case {
    const char* name;
    std::deque<FakeReceive> receives;
    std::deque<int> polls;
    std::string reply;
  } const cases[] = {
      {"NoFirstDataInTime", {{"late"}}, {0}, ""},
      {"PeerCloses", {{"HTTP/1.0 404"}, {}, {"after the close"}}, {}, "HTTP/1.0 404"},
      {"ErrorThatIsNotATransientOne",
       {{"HTTP/1.0 404"}, {"", kConnectionReset}, {"more"}},
       {},
       "HTTP/1.0 404"},
      {"RestNotInTime",
       {{"HTTP/1.0 404"}, {"", kErrorWouldBlock}, {"more"}},
       {1, 0},
       "HTTP/1.0 404"},
      {"FullBuffer",
       {{std::string(kReplyCapacity - 1, 'x') + "yz"}},
       {},
       std::string(kReplyCapacity - 1, 'x') + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rescript();
    fake_.receives = c.receives;
    fake_.polls = c.polls;
    Exchange();
    EXPECT_EQ(Reply(), c.reply);
    ExpectNoSocketLeft();
  }
}

// The platform's calls are handed the exchange's own bounds: the connect
// its whole bound, the wait for the first bytes what is left of its bound
// after the send, the wait for the rest the completion bound.
TEST_F(ExchangeOverFakeSockets, EachWaitGetsTheExchangesOwnBound) {
  using std::chrono::milliseconds;
  const TExchangeBounds short_bounds{milliseconds(300), milliseconds(200), milliseconds(50)};
  for (const TExchangeBounds& bounds : {TExchangeBounds{}, short_bounds}) {
    SCOPED_TRACE(bounds.connect.count());
    Rescript();
    fake_.receives = {{"HTTP/1.0 404"}, {"", kErrorWouldBlock}};
    fake_.polls = {1, 0};
    exchange_.Bounds = bounds;
    Exchange();
    EXPECT_EQ(Reply(), "HTTP/1.0 404");
    ASSERT_EQ(fake_.connect_timeouts_ms.size(), 1u);
    EXPECT_EQ(fake_.connect_timeouts_ms[0], bounds.connect.count());
    ASSERT_EQ(fake_.poll_timeouts_ms.size(), 2u);
    // What the send took off the first bound is next to nothing here.
    EXPECT_LE(fake_.poll_timeouts_ms[0], bounds.first_data.count());
    EXPECT_GT(fake_.poll_timeouts_ms[0], bounds.first_data.count() - 100);
    EXPECT_LE(fake_.poll_timeouts_ms[1], bounds.reply_completion.count());
    EXPECT_GT(fake_.poll_timeouts_ms[1], bounds.reply_completion.count() - 100);
    ExpectNoSocketLeft();
  }
}

}  // namespace
