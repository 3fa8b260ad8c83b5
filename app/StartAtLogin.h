// Whether the window program starts when the user logs in: the autostart
// desktop entry on Linux, the shortcut in the Startup folder on Windows,
// each passing --tray. One implementation per front end.
#ifndef KESTRUNE_APP_STARTATLOGIN_H_
#define KESTRUNE_APP_STARTATLOGIN_H_

#include <string>

class TStartAtLogin {
 public:
  virtual ~TStartAtLogin() = default;
  virtual bool Enabled() const = 0;
  // Puts the entry in place or takes it away; false, with `problem` in
  // words for the user, when that failed.
  virtual bool Set(bool enabled, std::string& problem) = 0;
};

#endif  // KESTRUNE_APP_STARTATLOGIN_H_
