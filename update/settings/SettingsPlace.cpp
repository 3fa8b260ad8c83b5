/*
 * Finds the per-user settings file and reads or replaces it as whole bytes. SettingsFilePath
 * builds on SettingsFolder and passes on its empty text, so a caller must test for that before
 * using the path. ReadSettingsAt and WriteSettingsAt work on whatever path they are given, through
 * the state file functions. AccountNotSetUp stands apart: it asks LoadSettings, which reads from
 * the current directory.
 */
#include "update/settings/SettingsPlace.h"

#include <cstdlib>

#include "update/settings/SettingsFile.h"
#include "update/state/StateFile.h"
#include "update/text/WipeText.h"

#ifdef _WIN32
#include <windows.h>

#include "update/state/WidePath.h"
#else
#include <sys/stat.h>
#endif

namespace {

// Whether anything is at `path`, a symbolic link counting as itself.
bool SomethingAt(const std::string& path) {
#ifdef _WIN32
  const std::wstring wide = WidePath(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status;
  // lstat does not follow a link, so one whose target is gone still counts as present.
  return lstat(path.c_str(), &status) == 0;
#endif
}

}  // namespace

std::string SettingsFolder() {
#ifdef _WIN32
  const wchar_t* const app_data = _wgetenv(L"APPDATA");
  if (app_data == nullptr || *app_data == L'\0') return "";
  std::string folder = Utf8Path(app_data);
  if (folder.empty()) return "";
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\Kestrune";
#else
  // Where the desktop entry and the user services start the programs,
  // which name it from the home directory alone.
  const char* const home = std::getenv("HOME");
  // A relative HOME would make the folder depend on the current directory.
  if (home == nullptr || home[0] != '/') return "";
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The loop keeps a lone "/", which would otherwise give "//.config/kestrune".
  if (folder == "/") folder.clear();
  return folder + "/.config/kestrune";
#endif
}

std::string SettingsFilePath() {
  const std::string folder = SettingsFolder();
  if (folder.empty()) return "";
#ifdef _WIN32
  return folder + "\\" + kSettingsFileName;
#else
  return folder + "/" + kSettingsFileName;
#endif
}

TSettingsAtPath ReadSettingsAt(const std::string& path) {
  TSettingsAtPath found;
  found.exists = SomethingAt(path);
  if (!found.exists) return found;
  found.bytes = ReadStateFile(path, kLargestSettingsFile);
  return found;
}

bool AccountNotSetUp() {
  TClientSettings settings;
  try {
    LoadSettings(settings);
  } catch (const SettingsReadError&) {
    return true;
  }
  // Only the user name is needed here, yet LoadSettings filled in the password too.
  WipeText(settings.Password);
  return settings.UserName.empty();
}

bool WriteSettingsAt(const std::string& path, const std::string& bytes) {
  return ReplaceStateFile(path, bytes);
}
