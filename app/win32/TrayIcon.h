// The program's icon in the taskbar's notification area. The shell tells
// the window about clicks on it with the callback message the window picks.
#ifndef KESTRUNE_APP_WIN32_TRAYICON_H_
#define KESTRUNE_APP_WIN32_TRAYICON_H_

#include <windows.h>
// The shell's header needs the types of windows.h.
#include <shellapi.h>

#include <string_view>

#include "app/win32/OwnedHandle.h"

// The icon's number among the window's icons, for whoever looks it up by
// window and number.
constexpr UINT kTrayIconId = 1;

// By hand: the icon is removed by its whole record, and only while shown.
class TTrayIcon {
 public:
  TTrayIcon(HWND window, UINT callback_message, TOwnedIcon icon, std::wstring_view tip);
  ~TTrayIcon() { Hide(); }
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // True when a notification area took the icon. Also after the taskbar was
  // created anew, which forgets every icon.
  bool Show();
  void Hide();
  // The tip the icon shows while the mouse rests on it, cut to what fits.
  void SetTip(std::wstring_view tip);
  // A message beside the icon that goes by itself (a notification on
  // Windows 10 and later).
  void ShowBalloon(std::wstring_view title, std::wstring_view text);

  // The message the shell sends every top-level window when it has created
  // the taskbar, at start and after Explorer restarted.
  static UINT TaskbarCreatedMessage();

 private:
  NOTIFYICONDATAW data_{};
  TOwnedIcon icon_;
  bool shown_ = false;
};

#endif  // KESTRUNE_APP_WIN32_TRAYICON_H_
