/*
 * Checks the conversions between Windows-1252 and Unicode in both directions. Chosen texts cover
 * each range of the code page, then all 256 bytes are compared with a table from Python's codec
 * and sent through UTF-8 and back. The last test covers the way back for texts that have no
 * Windows-1252 form or are malformed UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/unit/PythonReference.h"
#include "update/text/Windows1252.h"

namespace {

TEST(Windows1252Test, ConvertsEachRangeOfTheCodePage) {
  struct Case {
    std::string bytes;
    std::string utf8;
    std::u16string utf16;
  } const cases[] = {
      {"plain ASCII", "plain ASCII", u"plain ASCII"},
      {"\xFE Done.", "\xC3\xBE Done.", u"\u00FE Done."},  // the status marker
      {"\x80", "\xE2\x82\xAC", u"\u20AC"},                // euro sign
      {"\x9F", "\xC5\xB8", u"\u0178"},                    // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
       u"\u0081\u008D\u008F\u0090\u009D"},  // unassigned
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF", u"\u00A0\u00FF"},
      {std::string("a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8);
    EXPECT_EQ(Windows1252ToUtf16(c.bytes), c.utf16);
  }
}

// The code point a UTF-8 text of one character stands for.
char32_t OnlyCodePoint(std::string_view utf8) {
  // Unsigned, because a plain char may be negative from 0x80 on and would spoil the bit
  // operations.
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (utf8.size() == 1) return lead;
  // A two-byte lead carries five bits and a three-byte lead four; longer sequences are not
  // handled, and the text must not be empty. For E2 82 AC the value grows from 0x2 to 0x82 to
  // 0x20AC.
  char32_t code_point = lead & (utf8.size() == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < utf8.size(); ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  }
  return code_point;
}

TEST(Windows1252Test, EveryByteConvertsAsPythonsCodecSays) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Windows1252ToUtf8(one), kPythonWindows1252AsUtf8[byte]);
    // The reference table holds UTF-8 only, so the expected UTF-16 unit is derived from it.
    EXPECT_EQ(
        Windows1252ToUtf16(one),
        std::u16string(1, static_cast<char16_t>(OnlyCodePoint(kPythonWindows1252AsUtf8[byte]))));
  }
}

// This includes the unassigned bytes: 0x81 becomes U+0081 and has to return as 0x81.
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
    // The convertible "ok " in front shows that one bad character refuses the whole text instead
    // of yielding the part before it.
    EXPECT_EQ(Utf8ToWindows1252("ok " + utf8), std::nullopt);
  }
}

}  // namespace
