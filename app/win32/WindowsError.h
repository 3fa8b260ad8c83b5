// A Windows call the window cannot do without has failed: reported to the
// user rather than carried on with a null handle.
#ifndef KESTRUNE_APP_WIN32_WINDOWSERROR_H_
#define KESTRUNE_APP_WIN32_WINDOWSERROR_H_

#include <windows.h>

#include <stdexcept>
#include <string>

class TWindowsError : public std::runtime_error {
 public:
  // `what_failed` names the call; the system's error code goes with it.
  explicit TWindowsError(const std::string& what_failed)
      : std::runtime_error(what_failed + " failed (error " + std::to_string(GetLastError()) + ")") {
  }
};

#endif  // KESTRUNE_APP_WIN32_WINDOWSERROR_H_
