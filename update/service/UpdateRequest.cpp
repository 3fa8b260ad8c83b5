/*
 * Percent-encodes values and builds the request line of the service's own protocol from them.
 * AppendPercentEncoded does the work for both other functions, and for the dyndns2 request as
 * well. The host is the one value ComposeRequestLine appends as given, so it must already be fit
 * for a header line.
 */
#include "update/service/UpdateRequest.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

void AppendPercentEncoded(std::string_view value, std::string& out) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (const char c : value) {
    // Where char is signed, a byte such as 0xC3 would be negative, and shifting it would give an
    // index outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High half first: a space, 0x20, becomes "%20".
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
}

std::string PercentEncode(std::string_view value) {
  std::string encoded;
  encoded.reserve(value.size());
  AppendPercentEncoded(value, encoded);
  return encoded;
}

std::string ComposeRequestLine(std::string_view user_name, std::string_view password,
                               std::string_view ip_address, std::string_view host) {
  constexpr std::string_view kStart = "GET /cgi-bin/cgi_updateip.exe?username=";
  constexpr std::string_view kPassword = "&password=";
  constexpr std::string_view kAddress = "&ipaddress=";
  constexpr std::string_view kEnd = " HTTP/1.0";
  constexpr std::string_view kHost = "\r\nHost: ";
  // Room for every value fully encoded: the line never grows into a new
  // buffer and leaves a copy of the password in the old one.
  std::string line;
  line.reserve(kStart.size() + kPassword.size() + kAddress.size() + kEnd.size() + kHost.size() +
               host.size() + 3 * (user_name.size() + password.size() + ip_address.size()));
  line.append(kStart);
  AppendPercentEncoded(user_name, line);
  line.append(kPassword);
  AppendPercentEncoded(password, line);
  line.append(kAddress);
  AppendPercentEncoded(ip_address, line);
  line.append(kEnd);
  // The Host line brings the line end before it but none after it; SendRequest adds that together
  // with the closing empty line.
  if (!host.empty()) line.append(kHost).append(host);
  return line;
}
