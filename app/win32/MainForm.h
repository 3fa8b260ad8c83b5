// The program's only window on Windows: the log, the "Update Now" button,
// the start timer, and the tray icon with its menu, on the Win32 API.
#ifndef KESTRUNE_APP_WIN32_MAINFORM_H_
#define KESTRUNE_APP_WIN32_MAINFORM_H_

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "app/FormRules.h"
#include "app/RunWorker.h"
#include "app/win32/EventMessages.h"
#include "app/win32/MemoLog.h"
#include "app/win32/OwnedHandle.h"
#include "app/win32/TrayIcon.h"
#include "app/win32/WindowClass.h"
#include "app/win32/WindowTimer.h"
#include "net/AddressWatch.h"

// The window class, which is also how other programs find the window.
constexpr wchar_t kFormClassName[] = L"TfrmKestrune";

class TfrmKestrune : public TFormRules, private TRunMailbox {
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
  TOwnedMenu PopupMenu1;
  std::unique_ptr<TTrayIcon> RxTrayIcon;

 protected:
  void RunUpdate(std::shared_ptr<TKeepCurrentSession> session) override {
    worker_.StartRun(std::move(session));
  }
  void StartCheck(std::shared_ptr<TKeepCurrentSession> session) override {
    worker_.StartCheck(std::move(session));
  }
  void SetCheckTimer(std::optional<TMillis> in) override;
  bool LogEmpty() const override { return GetWindowTextLengthW(Memo1) == 0; }
  void AddLogLine(const std::string& line) override { log_.AddLine(line); }
  void SetTrayTip(const std::string& state) override;
  void ShowFailureNotice(const std::string& text) override;
  void ClearLog() override { log_.ClearLog(); }
  bool Timer1Enabled() const override { return Timer1.Enabled(); }
  void SetTimer1Enabled(bool enabled) override { Timer1.SetEnabled(enabled); }
  void ShowRunError(const std::string& message) override;
  void FocusButton1() override;
  bool ClickPopupMenu1DefaultItem() override;
  void OpenPopupMenu1() override;
  void SetTaskbarButtonShown(bool shown) override;
  void HideIntoTray() override;
  bool HiddenIntoTray() const override;
  bool Minimized() const override { return IsIconic(Handle()) != FALSE; }
  void ShowMinimized() override;
  void ShowRestoredInFront() override;
  void QuitApplication() override;

 private:
  // Called on the run's thread: each posts its message, with the text it
  // owns, to this window.
  void PostLine(std::string line) override;
  void PostAutomaticRunStarted() override;
  void PostJobEnded(TSessionStep step) override;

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
  TAddressWatch address_watch_;
  std::unique_ptr<TEventMessages> address_changes_;
  // Last, so that it goes first: no message of a run is posted to a window
  // that is going.
  TRunWorker worker_;
};

#endif  // KESTRUNE_APP_WIN32_MAINFORM_H_
