// ParseLenientInteger against a second, deliberately plain reading of the
// same rules. Status codes, result codes and useip# all go through it, so a
// disagreement on any text is a wrong code shown to the user.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "update/text/LenientInteger.h"

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint64_t HexValue(char c) {
  if (IsDecimal(c)) return static_cast<std::uint64_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint64_t>(c - 'a' + 10);
  return static_cast<std::uint64_t>(c - 'A' + 10);
}

// Kept in a wide type on purpose: the 32-bit wrap is applied once, at the end.
std::int32_t Reference(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;

  int sign = 0;  // 0: none, 1: "+", -1: "-"
  if (i < text.size() && text[i] == '+') {
    sign = 1;
    i++;
  } else if (i < text.size() && text[i] == '-') {
    sign = -1;
    i++;
  }

  bool hex = false;
  if (sign == 0) {
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
      hex = true;
      i += 2;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
      hex = true;
      i += 1;
    }
  }

  std::uint64_t value = 0;
  std::size_t digit_count = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (hex) {
      if (!IsHex(c) || value > 0x0FFFFFFFu) break;
      value = value * 16 + HexValue(c);
    } else {
      if (!IsDecimal(c) || value > 214748364u) break;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    i++;
    digit_count++;
  }

  if (digit_count == 0) return 0;
  const bool ran_to_end = i == text.size();
  std::uint64_t result = value;
  if (ran_to_end && sign < 0) result = (std::uint64_t{1} << 32) - value;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(result & 0xFFFFFFFFu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t actual = ParseLenientInteger(text);
  const std::int32_t expected = Reference(text);
  FUZZ_CHECK(actual == expected, Escaped(text) + " reads as " + std::to_string(actual) +
                                     ", the rules give " + std::to_string(expected));
  return 0;
}
