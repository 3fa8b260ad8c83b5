// Which server a run goes to: the command line's, else the settings file's
// "server" line, else the one built in.
#ifndef KESTRUNE_UPDATE_SETTINGS_SERVERCHOICE_H_
#define KESTRUNE_UPDATE_SETTINGS_SERVERCHOICE_H_

#include <optional>
#include <string>

#include "update/settings/ClientSettings.h"

enum class TServerOrigin { kArgument, kSettingsFile, kBuiltIn };

// Sets `settings.ServerHost` once the file has been read into `settings`,
// and says where it came from.
TServerOrigin ChooseServer(TClientSettings& settings,
                           const std::optional<std::string>& server_argument);

#endif  // KESTRUNE_UPDATE_SETTINGS_SERVERCHOICE_H_
