/*
 * Encodes a table of byte strings and compares both the text and the length worked out beforehand
 * with what is expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/text/Base64.h"

namespace {

TEST(Base64Test, EncodesAsRfc4648) {
  const struct {
    std::string bytes;
    const char* expected;
  } cases[] = {
      // RFC 4648's own vectors: every padding length.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The alphabet's last two characters, and bytes above 127.
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0\0", 3), "AAAA"},
      {"alice:p\xC3\xA4ss w:rd", "YWxpY2U6cMOkc3MgdzpyZA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Text already in `out` must survive, since encoding appends to it.
    std::string out = "Basic ";
    AppendBase64(c.bytes, out);
    EXPECT_EQ(out, std::string("Basic ") + c.expected);
    // The length includes the padding: 4 bytes give 8 characters.
    EXPECT_EQ(Base64Length(c.bytes.size()), std::string(c.expected).size());
  }
}

}  // namespace
