/*
 * Converts between an IPv4 address and its dotted text. Both directions copy the address's bytes
 * in memory order, so they undo each other whatever the machine's byte order.
 */
#include "update/text/Ipv4Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

std::string FormatDottedQuad(TIPAddress address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

std::optional<TIPAddress> ParseDottedQuad(std::string_view text) {
  std::uint8_t bytes[4];
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    // After the last dot find gives npos, which min turns into the text's end.
    const std::size_t dot = std::min(text.find('.', pos), text.size());
    const std::string_view digits = text.substr(pos, dot - pos);
    // A fifth part must fail here, before it is stored past the end of the array; "1.2.3." fails
    // on its empty last part.
    if (parts == 4 || digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits.front() == '0')) {
      return std::nullopt;
    }
    const int value = std::stoi(std::string(digits));
    if (value > 255) return std::nullopt;
    bytes[parts++] = static_cast<std::uint8_t>(value);
    if (dot == text.size()) break;
    pos = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  TIPAddress address;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}
