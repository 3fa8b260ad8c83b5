// An explanation of the settings file as a run reads it: which file, every
// line that sets nothing and why, values with blanks around them, and what
// the account comes to, which server a run would use and why, and where the
// password comes from. The password shows only as its length.
#ifndef KESTRUNE_UPDATE_SETTINGSCHECK_SETTINGSCHECK_H_
#define KESTRUNE_UPDATE_SETTINGSCHECK_SETTINGSCHECK_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/SockDef.h"
#include "update/settings/SettingsFile.h"

struct TSettingsCheckInput {
  // The directory the run looks in, and the full path of the file there.
  std::string directory;
  std::string path;
  TSettingsFileBytes file;
  // The names in `directory`, to spot a settings file under a mistaken name.
  std::vector<std::string> directory_names;
  // The run's choice of local address for a useip# value.
  std::function<TIPAddress(const std::string&)> choose_address;
  // The server the command line names, if it names one.
  std::optional<std::string> server_argument;
};

struct TSettingsCheck {
  std::vector<std::string> lines;
  // Both user name and password are set (the password read from where
  // passwordfrom says), and the protocol's settings can be used.
  bool account_complete = false;
};

TSettingsCheck CheckSettings(const TSettingsCheckInput& input);

// What the check says of `key`'s value wherever it stands (a file's line,
// a dialog's field): blanks at either end, which are part of it.
std::vector<std::string> ValueBlankNotes(const std::string& key, std::string_view value);

// What the check says of a protocol value that names no protocol this
// client speaks; empty for one it speaks, or none.
std::string ProtocolProblem(const std::string& protocol);

// What the check says of the local address a useip# value picks.
std::string LocalPickText(TIPAddress address);

// The facts about the settings file in the current directory, read as a run
// reads them. Throws SettingsReadError when the file opened but cannot be read.
TSettingsCheckInput GatherSettingsFacts(
    std::function<TIPAddress(const std::string&)> choose_address,
    std::optional<std::string> server_argument);

#endif  // KESTRUNE_UPDATE_SETTINGSCHECK_SETTINGSCHECK_H_
