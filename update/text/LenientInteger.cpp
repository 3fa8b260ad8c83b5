/*
 * Reads a number in one pass: blanks, then a sign or a hexadecimal prefix, then digits gathered in
 * an unsigned value. Where the digits stop decides whether the sign counts.
 */
#include "update/text/LenientInteger.h"

namespace {

// The largest values that may still take a digit. 214748364 followed by 9 gives 2147483649, which
// fits 32 unsigned bits but comes out negative as a signed result.
constexpr std::uint32_t kMaxDecimalBeforeDigit = 214748364;
constexpr std::uint32_t kMaxHexBeforeDigit = 0x0FFFFFFF;

int DigitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexadecimal) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Length of a hexadecimal prefix at `pos`, or 0.
std::size_t HexPrefixLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  if (c == '$' || c == 'x' || c == 'X') return 1;
  if (c == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    return 2;
  }
  return 0;
}

}  // namespace

std::int32_t ParseLenientInteger(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;

  bool negative = false;
  bool signed_number = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    signed_number = true;
    ++pos;
  }

  // A sign rules out the prefix: "-0x10" reads the 0, stops at the x and gives 0.
  const std::size_t prefix = signed_number ? 0 : HexPrefixLength(text, pos);
  const bool hexadecimal = prefix > 0;
  pos += prefix;
  const std::uint32_t base = hexadecimal ? 16 : 10;
  const std::uint32_t limit = hexadecimal ? kMaxHexBeforeDigit : kMaxDecimalBeforeDigit;

  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; pos < text.size(); ++pos, ++digits) {
    const int digit = DigitValue(text[pos], hexadecimal);
    // A digit too many stops the loop just as a letter does, so the sign is dropped then too.
    if (digit < 0 || value > limit) break;
    value = value * base + static_cast<std::uint32_t>(digit);
  }

  if (digits == 0) return 0;
  // "-12" gives -12, but "-12a" and "-12 " give 12.
  if (pos < text.size()) return static_cast<std::int32_t>(value);
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}
