/*
 * Builds the GET line of an update request. Each of the three caller-supplied values is encoded on
 * its own, so a '&' or a line break inside one cannot end its parameter or the line.
 */
#include "update/UpdateRequest.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  for (const char c : value) {
    // The cast keeps bytes from 0x80 up positive, so the shift gives a table index of 0 to 15:
    // 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string ComposeRequestLine(std::string_view user_name, std::string_view password,
                               std::string_view ip_address) {
  return "GET /cgi-bin/cgi_updateip.exe?username=" + PercentEncode(user_name) +
         "&password=" + PercentEncode(password) + "&ipaddress=" + PercentEncode(ip_address) +
         " HTTP/1.0";
}
