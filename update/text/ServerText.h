// Server texts: "HOST", "HOST:PORT", with "http://" or "https://" before
// them. The one reading of a port and of a scheme that every reader of a
// server's or a page's address uses; each reader keeps its own rules for
// what may stand around them.
#ifndef KESTRUNE_UPDATE_TEXT_SERVERTEXT_H_
#define KESTRUNE_UPDATE_TEXT_SERVERTEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";
constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

struct TServerAddress {
  std::string host;
  std::uint16_t port;
  bool secure = false;
};

// A port written as 1 to 5 decimal digits, 1 to 65535; none for anything
// else, a sign or a blank included.
std::optional<std::uint16_t> ParsePort(std::string_view digits);

// True when `text` begins with `lower_prefix` in any case of its letters.
bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix);

// A server text may end in ":PORT" (1 to 65535); without a valid one the
// whole text is the host and the port is `default_port`.
TServerAddress SplitServerAddress(const std::string& server, std::uint16_t default_port);

// A server text that starts with "https://" (in any case) asks for a secure
// connection: "https://HOST[:PORT]", with port 443 unless one is given and an
// optional "/" at the end. None when the rest is not such a host and port; a
// text without the prefix is split as SplitServerAddress splits it.
std::optional<TServerAddress> ParseServerText(const std::string& server,
                                              std::uint16_t default_port);

// What a Host: line names for `target`: the host, with the port when it is
// not the scheme's own.
std::string HostLineValue(const TServerAddress& target);

#endif  // KESTRUNE_UPDATE_TEXT_SERVERTEXT_H_
