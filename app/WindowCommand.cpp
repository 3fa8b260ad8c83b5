/*
 * Turns the window program's arguments into one TWindowCommand and builds the texts that answer
 * --help, --version and an unknown option. ReadWindowCommand scans once from left to right and
 * keeps no state outside the command it returns; the text functions print nothing and hand back
 * strings. The platform constants at the top feed the help and usage texts alone, so the scan is
 * the same on both platforms.
 */
#include "app/WindowCommand.h"

#include "update/settings/DefaultServer.h"

namespace {

#ifdef _WIN32
constexpr char kProgram[] = "kestrune.exe";
constexpr char kSettingsFolder[] = "%APPDATA%\\Kestrune";
constexpr char kSettingsPlace[] =
    "Reads the account from \"morvath.ini\" in the current directory; the Start-menu\n"
    "shortcut starts it in %APPDATA%\\Kestrune.";
#else
constexpr char kProgram[] = "kestrune";
constexpr char kSettingsFolder[] = "~/.config/kestrune";
constexpr char kSettingsPlace[] =
    "Reads the account from \"morvath.ini\" in the current directory; the menu entry\n"
    "starts it in ~/.config/kestrune.";
#endif

// Looks at the start only, and for two dashes: "-h" is no option and would be taken as the server.
bool IsOption(const std::string& argument) { return argument.rfind("--", 0) == 0; }

}  // namespace

TWindowCommand ReadWindowCommand(const std::vector<std::string>& arguments) {
  TWindowCommand command;
  bool options_done = false;
  // The first --help, --version or unknown option ends the scan: "--help --bogus" shows the help,
  // "--bogus --help" is a usage error. The other flags just add up, even after the server.
  for (const std::string& argument : arguments) {
    if (!options_done && IsOption(argument)) {
      if (argument == "--") {
        // From here on dashes mean nothing: "-- --tray" makes "--tray" the server.
        options_done = true;
      } else if (argument == "--help") {
        command.action = TWindowAction::kShowHelp;
        return command;
      } else if (argument == "--version") {
        command.action = TWindowAction::kShowVersion;
        return command;
      } else if (argument == "--settings") {
        command.settings = true;
      } else if (argument == "--tray") {
        command.tray = true;
      } else if (argument == "--first-start") {
        command.first_start = true;
      } else {
        command.action = TWindowAction::kUsageError;
        command.unknown_option = argument;
        return command;
      }
    } else if (!command.server) {
      // Later arguments are ignored, as they always were.
      command.server = argument;
    }
  }
  return command;
}

std::string WindowHelpText() {
  // Starting from a std::string makes each + join text; two bare literals cannot be added.
  return std::string("Usage: ") + kProgram +
         " [OPTION]... [SERVER[:PORT]]\n"
         "Open the Kestrune window, which tells the dynamic-DNS service this machine's\n"
         "current IPv4 address one second after it starts and at each \"Update Now\".\n"
         "\n" +
         kSettingsPlace +
         "\n"
         "\n"
         "SERVER is a host name or a dotted IPv4 address, port 80 unless PORT is given;\n"
         "without it the update goes to the settings file's \"server\" line, and\n"
         "without that to " +
         kDefaultServer +
         ".\n"
         "\n"
         "  --settings     open the settings dialog alone, which writes the settings\n"
         "                 file in " +
         kSettingsFolder +
         "\n"
         "  --first-start  open the settings dialog first while the settings name no\n"
         "                 user name, then the window in that folder\n"
         "  --tray         start in the notification area without showing the window\n"
         "                 (minimized where there is none), as a start at login does\n"
         "  --help         show this help and exit\n"
         "  --version      show the version and exit\n";
}

std::string WindowVersionText() { return std::string("kestrune ") + KESTRUNE_VERSION + "\n"; }

// ReadWindowCommand fills unknown_option for kUsageError alone; with another action the quotes
// would stand empty.
std::string WindowUsageErrorText(const TWindowCommand& command) {
  return std::string("kestrune: unknown option '") + command.unknown_option + "'\nTry '" +
         kProgram + " --help' for more information.\n";
}
