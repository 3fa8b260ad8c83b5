// The socket layer on Windows Sockets: what the rest of the program relies on
// (error numbers, time-outs, the local name's addresses) checked against
// Winsock itself rather than assumed from the POSIX build.
// winsock2.h must come before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/SockFunc.h"
#include "net/Sockets.h"
#include "update/address/LocalAddress.h"
#include "update/text/Ipv4Text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVersion11 = 0x0101;
// Loopback answers at once; the bound only keeps a broken case from hanging.
constexpr int kConnectBoundMs = 5000;

TIPAddress Loopback() { return ParseDottedAddress("127.0.0.1"); }

std::uint16_t PortOf(SOCKET socket) {
  sockaddr_in address{};
  int length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TSockAddrIn LoopbackRecord(std::uint16_t port) {
  TSockAddrIn record;
  record.sin_family = kAfInet;
  record.sin_port = HostToNetworkShort(port);
  record.sin_addr = Loopback();
  return record;
}

// A listening socket on 127.0.0.1, made with Winsock directly so that the
// layer under test is only ever the client.
class Listener {
 public:
  Listener() {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, 4);
    port_ = PortOf(socket_);
  }
  ~Listener() { closesocket(socket_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  SOCKET Accept() { return accept(socket_, nullptr, nullptr); }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on: bound once, then let go.
std::uint16_t ClosedPort() {
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = Loopback();
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const std::uint16_t port = PortOf(probe);
  closesocket(probe);
  return port;
}

std::string Dotted(TIPAddress address) { return FormatDottedQuad(address); }

std::uint8_t FirstByte(TIPAddress address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  return bytes[0];
}

// The IPv4 addresses the machine's interfaces carry, as Windows lists them.
std::vector<TIPAddress> InterfaceAddresses() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<TIPAddress> addresses;
  if (status != NO_ERROR) return addresses;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      sockaddr_in address;
      std::memcpy(&address, unicast->Address.lpSockaddr, sizeof address);
      addresses.push_back(address.sin_addr.s_addr);
    }
  }
  return addresses;
}

TEST(WinsockStartupTest, Version11StartsAndIsGranted) {
  EXPECT_EQ(PlatformStartup(kVersion11), 0);
  WSADATA details;
  ASSERT_EQ(WSAStartup(kVersion11, &details), 0);
  EXPECT_EQ(details.wVersion, kVersion11);
  WSACleanup();
  PlatformCleanup();
}

// Undoes every start-up in the process, so the one under test is the only one.
TEST(WinsockStartupTest, SocketsExistOnlyAfterStartup) {
  while (WSACleanup() == 0) {
  }
  EXPECT_EQ(PlatformSocket(kAfInet, kSockStream, kIpProtoTcp), kNoSocket);
  EXPECT_EQ(PlatformLastError(), WSANOTINITIALISED);

  ASSERT_EQ(PlatformStartup(kVersion11), 0);
  const TSocketHandle handle = PlatformSocket(kAfInet, kSockStream, kIpProtoTcp);
  EXPECT_NE(handle, kNoSocket);
  PlatformClose(handle);
}

class WinsockTest : public testing::Test {
 protected:
  void SetUp() override {
    StartSockets();
    // Another test may have cleaned the library up behind the layer's back.
    const TSocketHandle probe = PlatformSocket(kAfInet, kSockStream, kIpProtoTcp);
    if (probe != kNoSocket) {
      PlatformClose(probe);
    } else if (PlatformLastError() == WSANOTINITIALISED) {
      ASSERT_EQ(PlatformStartup(kVersion11), 0);
    }
    // Only now: a socket made before start-up would not exist.
    listener_.emplace();
    ASSERT_NE(listener_->port(), 0) << "no listening socket";
  }

  // A client connected through the layer, and the server's end of it.
  void ConnectPair() {
    client_ = TOwnedSocket(OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp));
    ASSERT_NE(client_.get(), kNoSocket);
    ASSERT_EQ(ConnectSocket(client_.get(), LoopbackRecord(listener_->port()), kConnectBoundMs), 0)
        << "error " << LastSocketError();
    server_ = listener_->Accept();
    ASSERT_NE(server_, INVALID_SOCKET);
  }

  // The server's end sends `text` after 200 ms, on a thread of its own.
  std::thread SendLate(const char* text) {
    const SOCKET server = server_;
    return std::thread([server, text] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      send(server, text, static_cast<int>(std::strlen(text)), 0);
    });
  }

  void TearDown() override {
    if (server_ != INVALID_SOCKET) closesocket(server_);
  }

  std::optional<Listener> listener_;
  TOwnedSocket client_;
  SOCKET server_ = INVALID_SOCKET;
};

TEST_F(WinsockTest, HandleSurvivesTheLayersIntegerAndCloses) {
  const TSocketHandle handle = OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp);
  ASSERT_NE(handle, kNoSocket);
  ASSERT_EQ(PlatformSetNonBlocking(handle, true), 0) << "the handle no longer names the socket";
  CloseSocket(handle);
  EXPECT_EQ(PlatformSetNonBlocking(handle, true), -1);
  EXPECT_EQ(LastSocketError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, RefusedConnectReportsConnectionRefused) {
  TOwnedSocket socket(OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp));
  ASSERT_EQ(ConnectSocket(socket.get(), LoopbackRecord(ClosedPort()), kConnectBoundMs), -1);
  EXPECT_EQ(LastSocketError(), 10061);
  EXPECT_EQ(SocketErrorText(LastSocketError()), "Connection refused");
}

TEST_F(WinsockTest, ConnectTakesTheLengthAsGiven) {
  TOwnedSocket socket(OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp));
  // Too short to hold the address: Windows says WSAEFAULT, wine
  // WSAEADDRNOTAVAIL; either way no connection is made.
  EXPECT_EQ(PlatformConnect(socket.get(), LoopbackRecord(listener_->port()), 8, kConnectBoundMs),
            -1);
  EXPECT_NE(PlatformLastError(), 0);
  EXPECT_EQ(PlatformConnect(socket.get(), LoopbackRecord(listener_->port()), 16, kConnectBoundMs),
            0);
}

TEST_F(WinsockTest, BytesTravelBothWays) {
  ConnectPair();
  ASSERT_EQ(SendBytes(client_.get(), "ping", 4, 0), 4);
  char buffer[16] = {};
  ASSERT_EQ(recv(server_, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");

  ASSERT_EQ(send(server_, "pong!", 5, 0), 5);
  ASSERT_EQ(PollReadable(client_.get(), 5000), 1);
  EXPECT_EQ(ReceiveBytes(client_.get(), buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "pong!");
}

TEST_F(WinsockTest, PollWaitsForItsTimeoutWhenNothingComes) {
  ConnectPair();
  struct Case {
    int timeout_ms;
    int at_least_ms;
  } const cases[] = {{0, 0}, {-5, 0}, {300, 250}, {1200, 1150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout_ms);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(PollReadable(client_.get(), c.timeout_ms), 0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, c.at_least_ms);
    EXPECT_LT(waited, c.timeout_ms + 1000);
  }
}

TEST_F(WinsockTest, PollSeesWritableAndTheServersClose) {
  ConnectPair();
  EXPECT_EQ(PollWritable(client_.get(), 0), 1);
  EXPECT_EQ(PollReadable(client_.get(), 0), 0);
  closesocket(server_);
  server_ = INVALID_SOCKET;
  EXPECT_EQ(PollReadable(client_.get(), 5000), 1);
  char buffer[4];
  EXPECT_EQ(ReceiveBytes(client_.get(), buffer, sizeof buffer, 0), 0);
}

TEST_F(WinsockTest, NonBlockingReceiveWouldBlockAndBlockingWaitsAgain) {
  ConnectPair();
  SetBlocking(client_.get(), false);
  char buffer[8];
  EXPECT_EQ(ReceiveBytes(client_.get(), buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(LastSocketError(), 10035);

  SetBlocking(client_.get(), true);
  std::thread late_sender = SendLate("late");
  EXPECT_EQ(ReceiveBytes(client_.get(), buffer, sizeof buffer, 0), 4);
  late_sender.join();
}

// The connect waits without blocking so that it can give up in time; the
// socket it hands back blocks as a new one does.
TEST_F(WinsockTest, ConnectLeavesTheSocketBlocking) {
  ConnectPair();
  std::thread late_sender = SendLate("late");
  char buffer[8];
  EXPECT_EQ(ReceiveBytes(client_.get(), buffer, sizeof buffer, 0), 4)
      << "error " << LastSocketError();
  late_sender.join();
}

// scripts/test-windows runs this where no resolver can be reached, which
// Winsock reports as "try again" rather than "not found": either is one of
// the lookup codes that have no text.
TEST_F(WinsockTest, NameThatDoesNotResolveReportsALookupCodeWithoutText) {
  const std::optional<THostRecord> record = LookupHost("no-such-host.invalid");
  EXPECT_FALSE(record.has_value());
  EXPECT_GE(LastSocketError(), kErrorHostNotFound);
  EXPECT_LE(LastSocketError(), kErrorNoData);
  EXPECT_EQ(SocketErrorText(LastSocketError()), "");
  EXPECT_EQ(ResolveHostAddress("no-such-host.invalid"), kAddressNone);
}

TEST_F(WinsockTest, LocalhostIsLoopback) {
  EXPECT_EQ(Dotted(ResolveHostAddress("localhost")), "127.0.0.1");
}

TEST_F(WinsockTest, OwnNameIsWinsocksOwnAndResolvesToInterfaceAddresses) {
  char expected[256] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected), 0);
  const std::string name = GetLocalHostName();
  EXPECT_EQ(name, expected);

  const std::optional<THostRecord> record = LookupHost(name);
  ASSERT_TRUE(record.has_value()) << "error " << LastSocketError();
  ASSERT_FALSE(record->addresses.empty());
  const std::vector<TIPAddress> interfaces = InterfaceAddresses();
  std::string listed;
  for (const TIPAddress address : record->addresses) {
    listed += " " + Dotted(address);
    EXPECT_NE(FirstByte(address), 127) << Dotted(address);
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), address), interfaces.end())
        << Dotted(address) << " is no interface's address";
  }
  EXPECT_EQ(ChooseLocalAddress("0"), record->addresses.front());
  std::printf("local host \"%s\" resolves to%s\n", name.c_str(), listed.c_str());
}

TEST_F(WinsockTest, DottedAddressesParseAsOnPosix) {
  struct Case {
    const char* text;
    const char* dotted;  // nullptr: no address
  } const cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.200", "192.0.2.200"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", nullptr},
      {"", nullptr},
      {"update.kestrune.invalid", nullptr},
      {"1.2.3.256", nullptr},
      {"1.2.3.4.5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TIPAddress address = ParseDottedAddress(c.text);
    if (c.dotted == nullptr) {
      EXPECT_EQ(address, kAddressNone);
    } else {
      EXPECT_EQ(Dotted(address), c.dotted);
    }
  }
}

}  // namespace
