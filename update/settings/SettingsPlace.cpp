#include "update/settings/SettingsPlace.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "update/settings/SettingsFile.h"
#include "update/state/StateFile.h"
#include "update/text/WipeText.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);
#endif
}

}  // namespace

std::string SettingsFolder() {
#ifdef _WIN32
  const wchar_t* const app_data = _wgetenv(L"APPDATA");
  if (app_data == nullptr || *app_data == L'\0') return "";
  const std::u8string utf8 = std::filesystem::path(app_data).u8string();
  std::string folder(utf8.begin(), utf8.end());
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\Kestrune";
#else
  // Where the desktop entry and the user services start the programs,
  // which name it from the home directory alone.
  const char* const home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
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
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::symlink_status(PathFromUtf8(path), error);
  found.exists = !error && std::filesystem::exists(status);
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
  WipeText(settings.Password);
  return settings.UserName.empty();
}

bool WriteSettingsAt(const std::string& path, const std::string& bytes) {
  return ReplaceStateFile(path, bytes);
}
