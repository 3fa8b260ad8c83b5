/*
 * Splits a server text into host, port and secure flag, and puts host and port together again for
 * the Host: line. Text without the https prefix takes the lenient way, where a bad port leaves the
 * whole text as the host; with the prefix, a bad port or host gives no address at all. Both ways
 * read the port through ParsePort.
 */
#include "update/text/ServerText.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kLongestPort = 5;

// A host that goes into a Host: line and a certificate check: no byte that
// could end or split the request, and nothing of a URL beyond the host.
bool PlainHost(std::string_view host) {
  return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' ||
           c == ':' || c == '[' || c == ']' || c == '\\';
  });
}

}  // namespace

std::optional<std::uint16_t> ParsePort(std::string_view digits) {
  // Five digits make at most 99999, so the sum below cannot overflow before the range check.
  if (digits.empty() || digits.size() > kLongestPort) return std::nullopt;
  unsigned port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix) {
  // The length test must come first, since this form of std::equal does not check where `text`
  // ends. Only `text` is lowered, so a capital in the prefix would never match.
  return text.size() >= lower_prefix.size() &&
         std::equal(lower_prefix.begin(), lower_prefix.end(), text.begin(), [](char lower, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == lower;
         });
}

TServerAddress SplitServerAddress(const std::string& server, std::uint16_t default_port) {
  const std::size_t colon = server.rfind(':');
  if (colon == std::string::npos) return {server, default_port};
  const std::optional<std::uint16_t> port = ParsePort(std::string_view(server).substr(colon + 1));
  if (!port) return {server, default_port};
  return {server.substr(0, colon), *port};
}

std::optional<TServerAddress> ParseServerText(const std::string& server,
                                              std::uint16_t default_port) {
  if (!StartsWithNoCase(server, kHttpsScheme)) return SplitServerAddress(server, default_port);
  std::string rest = server.substr(kHttpsScheme.size());
  // Only one slash is dropped; a second one stays and makes the port or the host check fail.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // The first colon, not the last as in SplitServerAddress: "a:b:80" leaves "b:80" as the port and
  // is refused.
  const std::size_t colon = rest.find(':');
  TServerAddress target{rest.substr(0, colon), kHttpsPort, true};
  if (colon != std::string::npos) {
    const std::optional<std::uint16_t> port = ParsePort(std::string_view(rest).substr(colon + 1));
    if (!port) return std::nullopt;
    target.port = *port;
  }
  if (!PlainHost(target.host)) return std::nullopt;
  return target;
}

std::string HostLineValue(const TServerAddress& target) {
  // The scheme decides, not the number alone: port 443 without the secure flag is still written
  // out.
  const std::uint16_t own_port = target.secure ? kHttpsPort : kHttpPort;
  if (target.port == own_port) return target.host;
  return target.host + ":" + std::to_string(target.port);
}
