// The platform's place for the settings file, where the menu entry, the
// shortcuts and the user services start the programs, and where the
// settings dialog reads and writes it: ~/.config/kestrune on Linux,
// %APPDATA%\Kestrune on Windows. Paths are UTF-8 on Windows, bytes as they
// stand elsewhere.
#ifndef KESTRUNE_UPDATE_SETTINGS_SETTINGSPLACE_H_
#define KESTRUNE_UPDATE_SETTINGS_SETTINGSPLACE_H_

#include <optional>
#include <string>

// The folder, without a separator at its end, or the empty text when the
// system names no home (no HOME, no APPDATA).
std::string SettingsFolder();

// The settings file in SettingsFolder(), or the empty text.
std::string SettingsFilePath();

// The largest settings file the dialog takes: far more than any settings
// a person writes.
constexpr std::size_t kLargestSettingsFile = 1 << 20;

// What is at `path`: nothing, a file whose bytes are these, or something
// that cannot be read as a settings file (unreadable, not a file, larger
// than kLargestSettingsFile), which must not be written over.
struct TSettingsAtPath {
  bool exists = false;
  std::optional<std::string> bytes;
};
TSettingsAtPath ReadSettingsAt(const std::string& path);

// Whether the settings file in the current directory names no user name
// yet: it is missing, cannot be read, or sets no username (as the one the
// Windows installer starts with, which holds only the server).
bool AccountNotSetUp();

// Puts `bytes` in place of the file at `path` in one step (a temporary file
// beside it, flushed, renamed), readable by its owner only, creating the
// folders above it for the owner only.
bool WriteSettingsAt(const std::string& path, const std::string& bytes);

#endif  // KESTRUNE_UPDATE_SETTINGS_SETTINGSPLACE_H_
