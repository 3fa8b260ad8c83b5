// Start at login on a Linux desktop: a desktop entry in the user's
// autostart folder (~/.config/autostart/kestrune.desktop, the name the
// README has users copy the menu entry under), which starts the window
// with --tray in the settings' folder.
#ifndef KESTRUNE_APP_QT_AUTOSTARTENTRY_H_
#define KESTRUNE_APP_QT_AUTOSTARTENTRY_H_

#include <string>

#include "app/StartAtLogin.h"

class TAutostartEntry : public TStartAtLogin {
 public:
  // `program` is the window program's absolute path, `folder` the one it
  // starts in.
  TAutostartEntry(std::string program, std::string folder);

  bool Enabled() const override;
  bool Set(bool enabled, std::string& problem) override;

  const std::string& Path() const { return path_; }

 private:
  const std::string program_;
  const std::string folder_;
  const std::string path_;
};

// The entry's text, or the empty text when a path holds a line end, which
// no desktop entry can carry.
std::string AutostartEntryText(const std::string& program, const std::string& folder);

#endif  // KESTRUNE_APP_QT_AUTOSTARTENTRY_H_
