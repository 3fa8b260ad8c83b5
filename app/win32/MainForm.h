// The program's only window on Windows: the log, the "Update Now" button,
// the start timer, and the tray icon with its menu, on the Win32 API.
#ifndef KESTRUNE_APP_WIN32_MAINFORM_H_
#define KESTRUNE_APP_WIN32_MAINFORM_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/FormRules.h"
#include "app/win32/EventMessages.h"
#include "app/win32/MemoLog.h"
#include "app/win32/OwnedHandle.h"
#include "app/win32/TrayIcon.h"
#include "app/win32/WindowClass.h"
#include "app/win32/WindowTimer.h"

// The window class, which is also how other programs find the window.
constexpr wchar_t kFormClassName[] = L"TfrmKestrune";

class TfrmKestrune : public TFormRules {
 public:
  // Throws TWindowsError when the window cannot be made.
  TfrmKestrune(HINSTANCE instance, std::optional<std::string> server_argument);
  ~TfrmKestrune() override;

  HWND Handle() const { return window_.get(); }
  void Show(int show_command);
  // A start at login: into the tray, or minimized where there is none.
  void ShowInTray();

  HWND Memo1 = nullptr;
  HWND Button1 = nullptr;
  TWindowTimer Timer1;
  // Keep-current's next check.
  TWindowTimer CheckTimer;
  TOwnedMenu PopupMenu1;
  std::unique_ptr<TTrayIcon> RxTrayIcon;

 protected:
  void PostToUserInterface(std::function<void()> task) override;
  void WatchAddressChanges(TWaitHandle handle) override;
  void AddLogLine(const std::string& line) override { log_.AddLine(line); }
  void ClearLog() override { log_.ClearLog(); }
  void SetFormTimer(TFormTimer which, std::optional<TMillis> in) override;
  void SetTrayTip(const std::string& state) override;
  void ShowFailureNotice(const std::string& text) override;
  void ShowRunError(const std::string& message) override;
  void FocusUpdateNow() override;
  void OpenTrayMenu() override;
  void SetTaskbarButtonShown(bool shown) override;
  void ShowWindowAs(TWindowState state) override;
  TWindowState WindowShownAs() const override;
  void QuitApplication() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK Memo1Proc(HWND memo, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR id, DWORD_PTR form);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Moves the window to its designed place, inside its monitor's work area.
  void Place();
  void createWindow();
  void createLog();
  void createButton();
  void createPopupMenu();
  void createTrayIcon();
  // Fonts, icons and the button's place for the monitor's pixels per inch;
  // the designed sizes are for 96.
  void ApplyDpi(UINT dpi);
  int Scaled(int pixels) const;

  void OnTimer(UINT_PTR id);
  void OnCommand(WORD id);
  void OnTrayMessage(UINT mouse_message);
  BOOL OnSetCursor(HWND under_mouse, WORD hit);
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  HINSTANCE instance_;
  TWindowClass form_class_;
  // The hidden window that owns the form: an owned window has no taskbar
  // button, and unlike a tool window it keeps its minimize box.
  TOwnedWindow owner_;
  TOwnedIcon large_icon_;
  TOwnedIcon small_icon_;
  TOwnedFont form_font_;
  TOwnedFont log_font_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  TMemoLog log_;
  // Goes before the members its messages reach.
  TOwnedWindow window_;
  std::unique_ptr<TEventMessages> address_changes_;
};

#endif  // KESTRUNE_APP_WIN32_MAINFORM_H_
