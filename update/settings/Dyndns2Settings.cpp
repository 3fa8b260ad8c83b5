/*
 * Checks the settings a dyndns2 update needs and gathers the outcome in one TDyndns2Settings.
 * Separate readers take the server, the host names, the path and the user name; each adds a
 * sentence to problems for what it refuses, so a fault in one setting does not hide those in
 * another. ReadDyndns2Settings runs them all on one object, while the single-value functions run
 * one of them through ReadAlone.
 */
#include "update/settings/Dyndns2Settings.h"

#include <optional>
#include <string_view>

#include "update/text/PrintableText.h"
#include "update/text/ServerText.h"

namespace {

// The longest name and the longest label that DNS allows in written form.
constexpr std::size_t kLongestHostName = 253;
constexpr std::size_t kLongestLabel = 63;
// Longer paths are no provider's; the bound keeps the request line short.
constexpr std::size_t kLongestPath = 200;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Labels of letters, digits and inner hyphens, joined by dots.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > kLongestHostName) return false;
  std::size_t label_start = 0;
  // Runs one step past the end, so that the last label is checked like the others: in "a.example"
  // the label "a" closes at i = 1 and "example" at i = 9. An empty label, as in "a..b" or after a
  // trailing dot, is refused.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '.') {
      if (!IsLetterOrDigit(name[i]) && name[i] != '-') return false;
      continue;
    }
    const std::string_view label = name.substr(label_start, i - label_start);
    if (label.empty() || label.size() > kLongestLabel || label.front() == '-' ||
        label.back() == '-') {
      return false;
    }
    label_start = i + 1;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) { return "\"" + PrintableText(std::string(text)) + "\""; }

void ReadServer(std::string_view server, TDyndns2Settings& out) {
  // A scheme is the same in any case of its letters, as the service's own
  // server text and the check pages already read it.
  if (StartsWithNoCase(server, kHttpScheme)) {
    out.secure = false;
    out.port = kHttpPort;
    server.remove_prefix(kHttpScheme.size());
  } else if (StartsWithNoCase(server, kHttpsScheme)) {
    server.remove_prefix(kHttpsScheme.size());
  }
  // "http://host/" is how a browser shows it; the path is "updatepath"'s.
  if (server.ends_with('/')) server.remove_suffix(1);
  std::string_view host = server;
  const std::size_t colon = server.rfind(':');
  if (colon != std::string_view::npos) {
    host = server.substr(0, colon);
    const std::optional<std::uint16_t> port = ParsePort(server.substr(colon + 1));
    if (!port) {
      out.problems.push_back("the server " + Quoted(server) + " has no valid port after \":\"");
      return;
    }
    // Comes after the scheme is read, so that a port written out wins over the scheme's own.
    out.port = *port;
  }
  // The server's name also goes into the request's "Host:" line, where
  // anything but a host name could add lines of its own.
  if (!IsHostName(host)) {
    out.problems.push_back("the server " + Quoted(server) +
                           " is not a host name or IPv4 address (scheme, host and port only)");
    return;
  }
  // Reached only when the port and the host both passed. An earlier return leaves host as it was,
  // though secure and port may already have changed.
  out.host = host;
}

// Goes on after a bad name, so that each one gets its own message: "a.example, b_c" keeps
// "a.example" and reports "b_c" for its underscore. Names stay in the order written, duplicates
// included.
void ReadHostNames(const std::string& value, TDyndns2Settings& out) {
  if (value.empty()) {
    out.problems.push_back("no host name: \"hostname\" names the host names to update");
    return;
  }
  std::string_view rest = value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Without a further comma the rest is the last name. "a.example," therefore ends in an empty
    // name, which is refused.
    const std::string_view name = TrimBlanks(rest.substr(0, comma));
    if (!IsHostName(name)) {
      out.problems.push_back("hostname: " + Quoted(name) + " is not a host name");
    } else {
      out.host_names.emplace_back(name);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Counts the accepted names only. The list is not cut down, so the entry in problems is the sign
  // that it is too long.
  if (out.host_names.size() > kMostHostNames) {
    out.problems.push_back("hostname: " + std::to_string(out.host_names.size()) +
                           " host names, at most " + std::to_string(kMostHostNames) +
                           " fit in one request");
  }
}

void ReadPath(const std::string& value, TDyndns2Settings& out) {
  // An empty value is no fault: the path stays as it came. Leaving here also keeps front() below
  // from being called on an empty string.
  if (value.empty()) return;
  if (value.front() != '/' || value.size() > kLongestPath) {
    out.problems.push_back("updatepath: " + Quoted(value) +
                           " is not a path (it starts with \"/\", at most " +
                           std::to_string(kLongestPath) + " characters)");
    return;
  }
  out.path = value;
}

void ReadUserName(const std::string& value, TDyndns2Settings& out) {
  // Basic authentication ends the user name at the first colon.
  if (value.find(':') != std::string::npos) {
    out.problems.push_back("the user name contains \":\", which basic authentication cannot carry");
  }
}

// Starts from a fresh object, so that problems holds only what this one reader found and the
// fields it does not set keep their defaults.
template <typename Reader>
TDyndns2Settings ReadAlone(Reader read, const std::string& value) {
  TDyndns2Settings out;
  read(value, out);
  return out;
}

}  // namespace

bool UsesDyndns2(const TClientSettings& settings) { return settings.Protocol == kDyndns2Protocol; }

// An empty protocol means the service's own, so both this and UsesDyndns2 are false for it.
bool UnknownProtocol(const TClientSettings& settings) {
  return !settings.Protocol.empty() && !UsesDyndns2(settings);
}

// The order of the calls is the order in which the problems are listed.
TDyndns2Settings ReadDyndns2Settings(const TClientSettings& settings) {
  TDyndns2Settings out;
  ReadServer(settings.ServerHost, out);
  ReadHostNames(settings.HostName, out);
  ReadPath(settings.UpdatePath, out);
  ReadUserName(settings.UserName, out);
  return out;
}

TDyndns2Settings ReadDyndns2Server(const std::string& server) {
  return ReadAlone(ReadServer, server);
}

TDyndns2Settings ReadDyndns2HostNames(const std::string& host_names) {
  return ReadAlone(ReadHostNames, host_names);
}

TDyndns2Settings ReadDyndns2Path(const std::string& path) { return ReadAlone(ReadPath, path); }

TDyndns2Settings ReadDyndns2UserName(const std::string& user_name) {
  return ReadAlone(ReadUserName, user_name);
}

// The inverse of the split in ReadHostNames, without blanks. The comma depends on text already
// being there, so the names must not be empty: an empty first name would lose its comma.
std::string JoinedHostNames(const std::vector<std::string>& host_names) {
  std::string joined;
  for (const std::string& name : host_names) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(name);
  }
  return joined;
}
