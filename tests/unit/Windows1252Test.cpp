#include <gtest/gtest.h>

#include "tests/unit/PythonReference.h"
#include "update/text/Windows1252.h"

namespace {

TEST(Windows1252Test, ConvertsEachRangeOfTheCodePage) {
  struct Case {
    std::string bytes;
    std::string utf8;
  } const cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xFE Done.", "\xC3\xBE Done."},  // the status marker, U+00FE
      {"\x80", "\xE2\x82\xAC"},          // euro sign
      {"\x9F", "\xC5\xB8"},              // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8);
  }
}

TEST(Windows1252Test, EveryByteConvertsAsPythonsCodecSays) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Windows1252ToUtf8(std::string(1, static_cast<char>(byte))),
              kPythonWindows1252AsUtf8[byte]);
  }
}

}  // namespace
