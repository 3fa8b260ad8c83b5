// The local address over the fake socket backend, which lists the machine's
// own addresses as the test says.
#include <gtest/gtest.h>

#include "net/SockFunc.h"
#include "tests/support/FakeSockets.h"
#include "update/address/LocalAddress.h"
#include "update/text/Ipv4Text.h"

namespace {

TEST(LocalAddressTest, FormatsTheBytesInMemoryOrder) {
  struct Case {
    TIPAddress address;
    const char* dotted;
  } const cases[] = {
      {0, "0.0.0.0"},
      {FakeAddress(192, 168, 1, 20), "192.168.1.20"},
      {FakeAddress(10, 0, 0, 1), "10.0.0.1"},
      {FakeAddress(255, 255, 255, 255), "255.255.255.255"},
      {FakeAddress(1, 2, 3, 4), "1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dotted);
    EXPECT_EQ(FormatDottedQuad(c.address), c.dotted);
  }
}

TEST(LocalAddressTest, IndexCountsOnlyAddressesTheServiceMayBeTold) {
  StartSockets();
  // The addresses must be put into this fake before ChooseLocalAddress is called.
  FakeSockets& fake = ResetFakeSockets();
  // Loopback and link-local addresses at the edges of their ranges, between
  // the neighbours that do count.
  fake.own_addresses = {
      FakeAddress(127, 0, 0, 1),       FakeAddress(126, 255, 255, 255), FakeAddress(169, 254, 0, 0),
      FakeAddress(169, 253, 255, 255), FakeAddress(127, 255, 255, 255), FakeAddress(128, 0, 0, 0),
      FakeAddress(169, 254, 255, 255), FakeAddress(169, 255, 0, 0),     FakeAddress(192, 0, 2, 7),
  };
  struct Case {
    const char* use_ip;
    const char* chosen;
  } const cases[] = {
      {"0", "126.255.255.255"}, {"1", "169.253.255.255"}, {"2", "128.0.0.0"},
      {"3", "169.255.0.0"},     {"4", "192.0.2.7"},       {"5", "0.0.0.0"},
      {"-1", "0.0.0.0"},        {"$2", "128.0.0.0"},      {"$FFFFFFFF", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use_ip);
    EXPECT_EQ(FormatDottedQuad(ChooseLocalAddress(c.use_ip)), c.chosen);
  }
}

TEST(LocalAddressTest, MachineWithoutAddressesReportsZero) {
  StartSockets();
  FakeSockets& fake = ResetFakeSockets();
  // Both addresses are of the skipped kinds, so even index 0 finds nothing.
  fake.own_addresses = {FakeAddress(127, 0, 0, 1), FakeAddress(169, 254, 1, 1)};
  EXPECT_EQ(ChooseLocalAddress("0"), 0u);
}

}  // namespace
