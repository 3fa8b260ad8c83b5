// The request composer against any user name, password and address bytes:
// the server must get back exactly what the user typed, and no value may end
// its field, the query or the request line early.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "update/service/UpdateRequest.h"

namespace {

constexpr std::string_view kLineStart = "GET /cgi-bin/cgi_updateip.exe?";
constexpr std::string_view kLineEnd = " HTTP/1.0";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the composer writes upper-case digits only
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Strict decoding: only unreserved characters and "%" with two upper-case
// hex digits may appear, and a byte that needs no escape must not have one.
bool DecodeStrictly(std::string_view encoded, std::string* decoded, std::string* why) {
  decoded->clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (Unreserved(c)) {
      decoded->push_back(c);
      continue;
    }
    if (c != '%' || i + 2 >= encoded.size() || HexDigit(encoded[i + 1]) < 0 ||
        HexDigit(encoded[i + 2]) < 0) {
      *why = "stray character at " + std::to_string(i);
      return false;
    }
    const char byte = static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2]));
    if (Unreserved(byte)) {
      *why = "needless escape at " + std::to_string(i);
      return false;
    }
    decoded->push_back(byte);
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string values[3] = {provider.ConsumeRandomLengthString(),
                                 provider.ConsumeRandomLengthString(),
                                 provider.ConsumeRemainingBytesAsString()};
  const std::string line = ComposeRequestLine(values[0], values[1], values[2]);

  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    // The only blanks are the two that separate method, target and version.
    const bool own_blank = byte == ' ' && (i == 3 || i == line.size() - kLineEnd.size());
    FUZZ_CHECK(
        (byte > 0x20 && byte < 0x7F) || own_blank,
        "byte " + std::to_string(byte) + " at " + std::to_string(i) + " of " + Escaped(line));
  }
  FUZZ_CHECK(line.substr(0, kLineStart.size()) == kLineStart, Escaped(line));
  FUZZ_CHECK(line.size() >= kLineStart.size() + kLineEnd.size() &&
                 line.substr(line.size() - kLineEnd.size()) == kLineEnd,
             Escaped(line));

  const std::string query =
      line.substr(kLineStart.size(), line.size() - kLineStart.size() - kLineEnd.size());
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t amp = query.find('&'); amp != std::string::npos; amp = query.find('&', start)) {
    fields.push_back(query.substr(start, amp - start));
    start = amp + 1;
  }
  fields.push_back(query.substr(start));
  FUZZ_CHECK(fields.size() == 3,
             "the query has " + std::to_string(fields.size()) + " fields: " + Escaped(query));

  const char* const names[3] = {"username=", "password=", "ipaddress="};
  for (int f = 0; f < 3; ++f) {
    const std::string_view name = names[f];
    FUZZ_CHECK(fields[f].compare(0, name.size(), name) == 0,
               "field " + std::to_string(f) + " is " + Escaped(fields[f]));
    std::string decoded;
    std::string why;
    FUZZ_CHECK(DecodeStrictly(std::string_view(fields[f]).substr(name.size()), &decoded, &why),
               why + " in " + Escaped(fields[f]));
    FUZZ_CHECK(decoded == values[f], Escaped(values[f]) + " came back as " + Escaped(decoded));
    FUZZ_CHECK(PercentEncode(values[f]) == fields[f].substr(name.size()),
               "PercentEncode differs from the field for " + Escaped(values[f]));
  }
  return 0;
}
