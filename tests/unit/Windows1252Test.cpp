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

TEST(Windows1252Test, EveryByteComesBackFromItsUtf8) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string bytes(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(bytes)), bytes);
  }
}

TEST(Windows1252Test, TextTheCodePageCannotHoldIsRefused) {
  const std::string cases[] = {
      "\xE2\x82\xAD",      // U+20AD, beside the euro sign
      "\xC4\x80",          // U+0100, just past Latin-1
      "\xF0\x9F\x98\x80",  // an emoji
      "\xC3",              // a sequence cut short
      "\xC0\x80",          // an overlong NUL
      "\xED\xA0\x80",      // a surrogate
      "\xFF",              // no UTF-8 at all
  };
  for (const std::string& utf8 : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(Utf8ToWindows1252("ok " + utf8), std::nullopt);
  }
}

}  // namespace
