// The settings of the dyndns2 protocol, read and checked: where the request
// goes, over what, which host names it updates. One reading for the run and
// for the settings check, so that both name the same problems.
#ifndef KESTRUNE_UPDATE_SETTINGS_DYNDNS2SETTINGS_H_
#define KESTRUNE_UPDATE_SETTINGS_DYNDNS2SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "update/settings/ClientSettings.h"
#include "update/text/ServerText.h"

constexpr char kDyndns2Protocol[] = "dyndns2";
constexpr char kDyndns2DefaultPath[] = "/nic/update";
constexpr std::size_t kMostHostNames = 20;
// What the check and the settings dialog say of a server named with "http://".
constexpr char kClearPasswordNote[] = "without HTTPS: the password travels in clear";

struct TDyndns2Settings {
  // False only for a server written with "http://": then the password
  // travels in clear.
  bool secure = true;
  std::string host;
  std::uint16_t port = kHttpsPort;
  std::string path = kDyndns2DefaultPath;
  std::vector<std::string> host_names;
  // Problems that keep a run from sending, in plain words; empty when there
  // is none.
  std::vector<std::string> problems;
};

// True when `settings` ask for the dyndns2 protocol; false for the
// service's own, which a file without "protocol" keeps.
bool UsesDyndns2(const TClientSettings& settings);

// A "protocol" value that names no protocol this client speaks: the run
// refuses it rather than send the account in a form the server may not expect.
bool UnknownProtocol(const TClientSettings& settings);

// `settings` read as dyndns2 settings, the server text included (the
// command line's, or the built-in one).
TDyndns2Settings ReadDyndns2Settings(const TClientSettings& settings);

// One key's value read alone, as ReadDyndns2Settings reads it, so that
// `problems` names that key's alone: for the settings dialog, which shows
// each beside its own field.
TDyndns2Settings ReadDyndns2Server(const std::string& server);
TDyndns2Settings ReadDyndns2HostNames(const std::string& host_names);
TDyndns2Settings ReadDyndns2Path(const std::string& path);
TDyndns2Settings ReadDyndns2UserName(const std::string& user_name);

// The host names joined with ",", as the request and the memory file carry them.
std::string JoinedHostNames(const std::vector<std::string>& host_names);

#endif  // KESTRUNE_UPDATE_SETTINGS_DYNDNS2SETTINGS_H_
