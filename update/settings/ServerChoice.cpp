#include "update/settings/ServerChoice.h"

TServerOrigin ChooseServer(TClientSettings& settings,
                           const std::optional<std::string>& server_argument) {
  if (server_argument) {
    settings.ServerHost = *server_argument;
    return TServerOrigin::kArgument;
  }
  // An empty line names no server, so it cannot mean one.
  if (!settings.ServerFromFile.empty()) {
    settings.ServerHost = settings.ServerFromFile;
    return TServerOrigin::kSettingsFile;
  }
  return TServerOrigin::kBuiltIn;
}
