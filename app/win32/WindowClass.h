// The form's registered window class, with the icons it names: they live as
// long as the registration, which ends before they go.
#ifndef KESTRUNE_APP_WIN32_WINDOWCLASS_H_
#define KESTRUNE_APP_WIN32_WINDOWCLASS_H_

#include <windows.h>

#include "app/win32/OwnedHandle.h"

// By hand: a class is unregistered by its name and instance, not a handle.
class TWindowClass {
 public:
  // Throws TWindowsError when the class cannot be registered.
  TWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, TOwnedIcon large_icon,
               TOwnedIcon small_icon);
  ~TWindowClass() { UnregisterClassW(name_, instance_); }
  TWindowClass(const TWindowClass&) = delete;
  TWindowClass& operator=(const TWindowClass&) = delete;

  const wchar_t* Name() const { return name_; }

 private:
  TOwnedIcon large_icon_;
  TOwnedIcon small_icon_;
  HINSTANCE instance_;
  const wchar_t* name_;
};

#endif  // KESTRUNE_APP_WIN32_WINDOWCLASS_H_
