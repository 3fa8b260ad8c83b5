#include <gtest/gtest.h>

#include "net/SockFunc.h"
#include "update/LocalAddress.h"

namespace {

TEST(LocalAddressTest, FormatsTheBytesInMemoryOrder) {
  struct Case {
    const char* dotted;
  } const cases[] = {{"0.0.0.0"}, {"192.168.1.20"}, {"10.0.0.1"}, {"255.255.255.255"}, {"1.2.3.4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dotted);
    EXPECT_EQ(FormatDottedQuad(ParseDottedAddress(c.dotted)), c.dotted);
  }
  EXPECT_EQ(FormatDottedQuad(0), "0.0.0.0");
}

TEST(LocalAddressTest, IndexOutsideTheListGivesZero) {
  for (const char* index : {"-1", "250", "300", "$FFFFFFFF"}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ChooseLocalAddress(index), 0u);
  }
}

}  // namespace
