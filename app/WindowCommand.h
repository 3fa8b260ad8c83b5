// What the window program's command line asks for, the same in both front
// ends: the server (the first argument that is no option), or help, the
// version, or a usage error for an option it does not know.
#ifndef KESTRUNE_APP_WINDOWCOMMAND_H_
#define KESTRUNE_APP_WINDOWCOMMAND_H_

#include <optional>
#include <string>
#include <vector>

enum class TWindowAction { kOpenWindow, kShowHelp, kShowVersion, kUsageError };

struct TWindowCommand {
  TWindowAction action = TWindowAction::kOpenWindow;
  std::optional<std::string> server;
  // The option it does not know, for kUsageError.
  std::string unknown_option;
  // --settings: the settings dialog alone, and no window.
  bool settings = false;
  // --tray: a start at login, into the tray where one shows the icon, else
  // minimized.
  bool tray = false;
  // --first-start: the settings dialog first while the settings in the
  // current directory name no user name yet, then the window, in the
  // settings' folder, once they are saved.
  bool first_start = false;
};

// `arguments` without the program's name. An argument that begins with
// "--" is an option, never a server, unless a "--" of its own came first.
TWindowCommand ReadWindowCommand(const std::vector<std::string>& arguments);

// The text --help prints.
std::string WindowHelpText();
// The text --version prints.
std::string WindowVersionText();
// The lines a usage error prints.
std::string WindowUsageErrorText(const TWindowCommand& command);

#endif  // KESTRUNE_APP_WINDOWCOMMAND_H_
