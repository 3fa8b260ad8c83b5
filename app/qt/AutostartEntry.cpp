/*
 * The entry file is itself the switch for starting at login: Enabled looks whether it exists, Set
 * writes or removes it. Its path is worked out once, in the constructor; an empty path means no
 * usable home folder, and then Enabled says false and Set fails for both values.
 */
#include "app/qt/AutostartEntry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "update/state/StateFile.h"

namespace {

// A relative XDG_CONFIG_HOME counts as unset. HOME=/home/user alone gives
// /home/user/.config/autostart/kestrune.desktop.
std::string AutostartPath() {
  const char* const config_home = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config_home != nullptr && config_home[0] == '/') {
    folder = config_home;
  } else {
    const char* const home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    folder = std::string(home) + "/.config";
  }
  return folder + "/autostart/kestrune.desktop";
}

// A string value of a desktop entry: its backslashes escaped.
std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// One argument of an Exec line, quoted so that no character in it means
// anything to the launcher: inside double quotes ", `, $ and \ take a
// backslash, and % is doubled, as field codes would otherwise take it.
std::string ExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string AutostartEntryText(const std::string& program, const std::string& folder) {
  // A line break would end the value early and let the rest be read as a further key.
  if (program.find_first_of("\r\n") != std::string::npos ||
      folder.find_first_of("\r\n") != std::string::npos) {
    return "";
  }
  // Exec is escaped twice, quoting first, since a launcher undoes the string escapes before it
  // splits the command: $ becomes \$ and then \\$. Path is no command line and takes the string
  // escapes alone.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kestrune\n"
         "Comment=Tell your dynamic DNS service this computer's current IPv4 address\n"
         "Exec=" +
         StringValue(ExecArgument(program)) +
         " --tray\n"
         "Path=" +
         StringValue(folder) +
         "\n"
         "Icon=kestrune\n"
         "Terminal=false\n";
}

TAutostartEntry::TAutostartEntry(std::string program, std::string folder)
    : program_(std::move(program)), folder_(std::move(folder)), path_(AutostartPath()) {}

bool TAutostartEntry::Enabled() const { return !path_.empty() && access(path_.c_str(), F_OK) == 0; }

bool TAutostartEntry::Set(bool enabled, std::string& problem) {
  if (path_.empty()) {
    problem = "There is no home folder for the autostart entry.";
    return false;
  }
  if (!enabled) {
    // An entry that is already gone counts as removed.
    if (unlink(path_.c_str()) == 0 || errno == ENOENT) return true;
    problem = "The autostart entry " + path_ + " could not be removed: " + std::strerror(errno);
    return false;
  }
  // Written anew even when an entry exists, so a changed program path or folder replaces the old
  // one.
  const std::string text = AutostartEntryText(program_, folder_);
  if (text.empty() || !ReplaceStateFile(path_, text)) {
    problem = "The autostart entry " + path_ + " could not be written.";
    return false;
  }
  return true;
}
