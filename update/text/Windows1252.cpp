/*
 * Converts between Windows-1252 and Unicode, with one table serving both directions. Reading UTF-8
 * is all or nothing: NextCodePoint decodes one character, ByteFor looks for its byte, and a
 * failure of either gives up the whole text. The other direction cannot fail, because CodePoint
 * has an answer for every byte.
 */
#include "update/text/Windows1252.h"

#include <cstdint>
#include <iterator>

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest map to themselves.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t CodePoint(char byte) {
  const auto unsigned_byte = static_cast<std::uint8_t>(byte);
  const bool remapped = unsigned_byte >= 0x80 && unsigned_byte <= 0x9F;
  return remapped ? kHighControls[unsigned_byte - 0x80] : unsigned_byte;
}

// Three bytes are enough for what CodePoint returns, a single char16_t from the table or the byte
// itself. 0x20AC becomes E2 82 AC.
void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The byte for `code_point`, or none when the code page lacks it.
std::optional<char> ByteFor(char32_t code_point) {
  // Code points 0x80 to 0x9F must go through the table: 0x81 is found in its own slot, while 0x80
  // is in none and has no byte. 0x20AC is in slot 0 and gives byte 0x80.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<char>(code_point);
  }
  for (std::size_t i = 0; i < std::size(kHighControls); ++i) {
    if (kHighControls[i] == code_point) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// The next code point of `utf8` at `at`, moving `at` past it; none for a
// malformed sequence, an overlong form or a surrogate.
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& at) {
  // The caller must make sure that `at` is inside the text; this read does not check it.
  const auto lead = static_cast<std::uint8_t>(utf8[at++]);
  if (lead < 0x80) return lead;
  int follow = 0;
  char32_t code_point = 0;
  // The least value that needs a sequence of this length. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    follow = 1;
    code_point = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    follow = 2;
    code_point = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    follow = 3;
    code_point = lead & 0x07;
    smallest = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up.
    return std::nullopt;
  }
  for (int i = 0; i < follow; ++i) {
    if (at >= utf8.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(utf8[at++]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  // The bit patterns alone let through ED A0 80, the surrogate 0xD800, and F4 90 80 80, which is
  // 0x110000.
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return code_point;
}

}  // namespace

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, as each character takes at least one byte of UTF-8 and gives
  // exactly one here.
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::optional<char32_t> code_point = NextCodePoint(utf8, at);
    if (!code_point) return std::nullopt;
    const std::optional<char> byte = ByteFor(*code_point);
    if (!byte) return std::nullopt;
    out.push_back(*byte);
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: bytes from 0x80 up grow to two or three.
  out.reserve(bytes.size());
  for (const char byte : bytes) AppendUtf8(CodePoint(byte), &out);
  return out;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // Every code point here fits one UTF-16 unit, so the result has as many units as `bytes` has
  // bytes.
  for (const char byte : bytes) out.push_back(CodePoint(byte));
  return out;
}
