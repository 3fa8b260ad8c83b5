#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "net/SockFunc.h"

namespace {

TEST(SockFuncTest, PortGoesOutInNetworkOrder) {
  const std::uint16_t port = HostToNetworkShort(80);
  std::uint8_t bytes[2];
  std::memcpy(bytes, &port, sizeof bytes);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x50);
}

TEST(SockFuncTest, DottedAddressKeepsNetworkOrderInMemory) {
  const TIPAddress address = ParseDottedAddress("10.0.0.1");
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(ParseDottedAddress("update.kestrune.invalid"), kAddressNone);
  EXPECT_EQ(ParseDottedAddress(""), kAddressNone);
}

TEST(SockFuncTest, LocalHostNameIsTheNameAlone) {
  StartSockets();
  const std::string name = GetLocalHostName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 254u);
  EXPECT_EQ(name.find('\0'), std::string::npos);
}

TEST(SockFuncTest, LocalHostNameNeverResolvesToLoopback) {
  StartSockets();
  const std::optional<THostRecord> record = LookupHost(GetLocalHostName());
  ASSERT_TRUE(record.has_value());
  for (const TIPAddress address : record->addresses) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    EXPECT_NE(bytes[0], 127);
    EXPECT_FALSE(bytes[0] == 169 && bytes[1] == 254);
  }
}

}  // namespace
