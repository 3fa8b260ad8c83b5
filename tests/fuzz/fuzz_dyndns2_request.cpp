// The dyndns2 settings and request from whatever the settings file and the
// command line hold. The input is six fields separated by zero bytes:
// server, hostname, updatepath, user name, password, address. Settings that
// read without a problem must give a request of exactly four lines, whose
// values cannot leave their places, and whose credentials decode back to
// the user name and password.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "update/service/Dyndns2Request.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/text/ServerText.h"

namespace {

// Makes at most `count` - 1 cuts, so the last field keeps whatever is left, zero bytes included;
// missing fields come back empty, and callers may index up to `count` - 1 for any input. With a
// count of 6, "a", a zero byte and "b" give "a", "b" and four empty strings.
std::vector<std::string> Fields(std::string_view input, std::size_t count) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) break;
    fields.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero + 1);
  }
  fields.emplace_back(input);
  fields.resize(count);
  return fields;
}

// Collects six bits per character and emits a byte once eight are held. For "QQ==", Q is 16, so
// two of them make 16 << 6 | 16 = 1040 with 12 bits held; 1040 >> 4 is 65, "A", and the four bits
// left over are dropped at the padding.
std::string DecodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  FUZZ_CHECK(text.size() % 4 == 0, "base64 of length " + std::to_string(text.size()));
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = kAlphabet.find(c);
    FUZZ_CHECK(value != std::string_view::npos, "not base64: " + Escaped(std::string(text)));
    // Old bits shifted out at the top do no harm: the type is unsigned and at most 12 low bits are
    // still wanted.
    bits = bits << 6 | static_cast<unsigned>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>(bits >> held & 0xFF));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields =
      Fields(std::string_view(reinterpret_cast<const char*>(data), size), 6);
  TClientSettings settings;
  settings.ServerHost = fields[0];
  settings.HostName = fields[1];
  settings.UpdatePath = fields[2];
  settings.UserName = fields[3];
  settings.Password = fields[4];
  settings.Protocol = kDyndns2Protocol;
  const TDyndns2Settings target = ReadDyndns2Settings(settings);
  // Refused settings are a valid outcome, and no request is composed from them.
  if (!target.problems.empty()) {
    return 0;
  }
  FUZZ_CHECK(!target.host_names.empty() && target.host_names.size() <= kMostHostNames,
             "host names: " + std::to_string(target.host_names.size()));
  const std::string host = HostLineValue({target.host, target.port, target.secure});
  // The address goes in straight from the input, without passing the settings reader, so the
  // checks below also cover how the composer treats it.
  const std::string request = ComposeDyndns2Request(
      {host, target.path, target.host_names, fields[5], settings.UserName, settings.Password});

  std::vector<std::string_view> lines;
  std::string_view rest = request;
  for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos;
       end = rest.find("\r\n")) {
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  // The text after the last line end counts even when empty, so four lines mean exactly three line
  // ends.
  lines.push_back(rest);
  FUZZ_CHECK(lines.size() == 4,
             "request of " + std::to_string(lines.size()) + " lines: " + Escaped(request));
  for (const std::string_view line : lines) {
    // The explicit length 3 keeps the zero byte in the searched set; a plain C string would end
    // before it.
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
               "a line end or zero byte inside a line: " + Escaped(request));
  }
  const std::string_view first = lines[0];
  FUZZ_CHECK(first.starts_with("GET /") && first.ends_with(" HTTP/1.0"),
             "request line " + Escaped(std::string(first)));
  // Drops the 4 characters of "GET " and the 9 of " HTTP/1.0". The two checked ends cannot
  // overlap, so the length never wraps below zero.
  const std::string_view target_text = first.substr(4, first.size() - 4 - 9);
  FUZZ_CHECK(target_text.find_first_of(" #") == std::string_view::npos,
             "blank or fragment in the target " + Escaped(std::string(target_text)));
  // Both searches agree when there is one question mark or none.
  FUZZ_CHECK(target_text.find('?') == target_text.rfind('?'), "two queries");
  FUZZ_CHECK(lines[1] == "Host: " + host, "host line " + Escaped(std::string(lines[1])));
  FUZZ_CHECK(lines[2] == std::string("User-Agent: ") + kDyndns2UserAgent, "user agent line");
  constexpr std::string_view kBasic = "Authorization: Basic ";
  FUZZ_CHECK(lines[3].starts_with(kBasic), "authorization line");
  FUZZ_CHECK(
      DecodeBase64(lines[3].substr(kBasic.size())) == settings.UserName + ":" + settings.Password,
      "credentials do not decode back");
  return 0;
}
