// Which addresses a name can lead to from outside: the edges of every range
// that cannot, beside neighbours that can.
#include <gtest/gtest.h>

#include "tests/support/FakeSockets.h"
#include "update/address/LocalAddress.h"
#include "update/address/Reachability.h"
#include "update/text/Ipv4Text.h"

namespace {

TEST(ReachabilityTest, RangesNobodyOutsideCanReach) {
  struct Case {
    TIPAddress address;
    const char* range;  // in the reason; nullptr: reachable
  } const cases[] = {
      {FakeAddress(0, 0, 0, 0), "0.0.0.0/8"},
      {FakeAddress(0, 255, 255, 255), "0.0.0.0/8"},
      {FakeAddress(1, 0, 0, 0), nullptr},
      {FakeAddress(9, 255, 255, 255), nullptr},
      {FakeAddress(10, 0, 0, 0), "10.0.0.0/8"},
      {FakeAddress(10, 255, 255, 255), "10.0.0.0/8"},
      {FakeAddress(11, 0, 0, 0), nullptr},
      {FakeAddress(100, 63, 255, 255), nullptr},
      {FakeAddress(100, 64, 0, 0), "100.64.0.0/10"},
      {FakeAddress(100, 127, 255, 255), "100.64.0.0/10"},
      {FakeAddress(100, 128, 0, 0), nullptr},
      {FakeAddress(126, 255, 255, 255), nullptr},
      {FakeAddress(127, 0, 0, 1), "127.0.0.0/8"},
      {FakeAddress(128, 0, 0, 0), nullptr},
      {FakeAddress(169, 253, 255, 255), nullptr},
      {FakeAddress(169, 254, 0, 0), "169.254.0.0/16"},
      {FakeAddress(169, 254, 255, 255), "169.254.0.0/16"},
      {FakeAddress(169, 255, 0, 0), nullptr},
      {FakeAddress(172, 15, 255, 255), nullptr},
      {FakeAddress(172, 16, 0, 0), "172.16.0.0/12"},
      {FakeAddress(172, 31, 255, 255), "172.16.0.0/12"},
      {FakeAddress(172, 32, 0, 0), nullptr},
      {FakeAddress(192, 167, 255, 255), nullptr},
      {FakeAddress(192, 168, 0, 0), "192.168.0.0/16"},
      {FakeAddress(192, 168, 255, 255), "192.168.0.0/16"},
      {FakeAddress(192, 169, 0, 0), nullptr},
      {FakeAddress(203, 0, 113, 7), nullptr},
      {FakeAddress(223, 255, 255, 255), nullptr},
      {FakeAddress(224, 0, 0, 0), "224.0.0.0/3"},
      {FakeAddress(239, 255, 255, 250), "224.0.0.0/3"},
      {FakeAddress(255, 255, 255, 255), "224.0.0.0/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatDottedQuad(c.address));
    const std::string reason = UnreachableReason(c.address);
    if (c.range == nullptr) {
      // An empty reason is how UnreachableReason says that an address can be reached.
      EXPECT_EQ(reason, "");
    } else {
      // Only the range has to appear in the reason, so its other wording can change without
      // touching this table.
      EXPECT_NE(reason.find(c.range), std::string::npos) << reason;
    }
  }
}

TEST(ReachabilityTest, SharedAddressIsExplainedAsCarrierGradeNat) {
  const std::string reason = UnreachableReason(FakeAddress(100, 72, 1, 2));
  EXPECT_NE(reason.find("carrier-grade NAT"), std::string::npos) << reason;
  EXPECT_NE(reason.find("shares one public address among its customers"), std::string::npos)
      << reason;
}

}  // namespace
