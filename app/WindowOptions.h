// The window program's command line, on both platforms: its own flags,
// wherever they stand, and the server, which is the first argument that is
// not one of them, as it has always been the first argument.
#ifndef KESTRUNE_APP_WINDOWOPTIONS_H_
#define KESTRUNE_APP_WINDOWOPTIONS_H_

#include <optional>
#include <string>
#include <vector>

struct TWindowOptions {
  // --settings: the settings dialog alone, and no window.
  bool settings = false;
  // --tray: a start at login, into the tray where one shows the icon, else
  // minimized.
  bool tray = false;
  // --first-start: the settings dialog first when there is no settings
  // file in the current directory yet, then the window, in the settings'
  // folder, once they are saved.
  bool first_start = false;
  std::optional<std::string> server_argument;
};

// `arguments` are those after the program's name.
TWindowOptions ReadWindowOptions(const std::vector<std::string>& arguments);

#endif  // KESTRUNE_APP_WINDOWOPTIONS_H_
