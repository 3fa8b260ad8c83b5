// Start at login on Windows: the shortcut "Kestrune.lnk" in the user's
// Startup folder, the one the installer makes, which starts the window
// with --tray in the settings' folder.
#ifndef KESTRUNE_APP_WIN32_STARTUPSHORTCUT_H_
#define KESTRUNE_APP_WIN32_STARTUPSHORTCUT_H_

#include <string>

#include "app/StartAtLogin.h"

class TStartupShortcut : public TStartAtLogin {
 public:
  // `folder` is the folder the window starts in, UTF-8.
  explicit TStartupShortcut(std::string folder);

  bool Enabled() const override;
  bool Set(bool enabled, std::string& problem) override;

 private:
  const std::string folder_;
  std::wstring path_;
};

#endif  // KESTRUNE_APP_WIN32_STARTUPSHORTCUT_H_
