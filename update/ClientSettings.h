// The client's settings: process-wide, carried over from run to run; each
// run overwrites only what it finds.
#ifndef KESTRUNE_UPDATE_CLIENTSETTINGS_H_
#define KESTRUNE_UPDATE_CLIENTSETTINGS_H_

#include <string>

#ifndef KESTRUNE_DEFAULT_SERVER
#define KESTRUNE_DEFAULT_SERVER "update.kestrune.invalid"
#endif

struct TClientSettings {
  std::string ServerHost = KESTRUNE_DEFAULT_SERVER;
  std::string UserName;
  std::string Password;
  std::string UseIPIndex = "0";
  std::string IPAddressText;
  std::string LocalHostNameText;
};

extern TClientSettings ClientSettings;

#endif  // KESTRUNE_UPDATE_CLIENTSETTINGS_H_
