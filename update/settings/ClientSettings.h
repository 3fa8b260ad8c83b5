// The client's settings, carried over from run to run; each run overwrites
// only what it finds.
#ifndef KESTRUNE_UPDATE_SETTINGS_CLIENTSETTINGS_H_
#define KESTRUNE_UPDATE_SETTINGS_CLIENTSETTINGS_H_

#include <string>

#include "update/settings/DefaultServer.h"

struct TClientSettings {
  std::string ServerHost = kDefaultServer;
  std::string UserName;
  std::string Password;
  std::string UseIPIndex = "0";
  // Keep-current: seconds between checks (read like UseIPIndex; empty or not
  // above 0 leaves it off) and where the address to report comes from.
  std::string CheckEvery;
  std::string CheckIP;
  // Another protocol than the service's own (empty: the service's), and
  // what it needs: the host names to update and the provider's update path.
  std::string Protocol;
  std::string HostName;
  std::string UpdatePath;
  // The settings file's "server" line: the server when the command line
  // names none.
  std::string ServerFromFile;
  // Where the password comes from (update/secret); empty: the password line.
  std::string PasswordFrom;
  // A PEM file of certificates trusted for https:// servers and pages beside
  // the system's own store.
  std::string CaFile;
  // Seconds each exchange with a server may wait to connect and for the
  // reply's first bytes (read like UseIPIndex; empty or not above 0: the
  // exchange's own bounds).
  std::string Timeout;
};

#endif  // KESTRUNE_UPDATE_SETTINGS_CLIENTSETTINGS_H_
