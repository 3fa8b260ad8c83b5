// The settings dialog on Windows, built with the Win32 API from the
// toolkit-free description (app/SettingsDesign.h) and run by its rules
// (app/SettingsForm.h).
#ifndef KESTRUNE_APP_WIN32_SETTINGSDIALOG_H_
#define KESTRUNE_APP_WIN32_SETTINGSDIALOG_H_

#include <windows.h>

#include <array>
#include <string>

#include "app/SettingsForm.h"
#include "app/win32/OwnedHandle.h"
#include "app/win32/WindowClass.h"

// The dialog's window class, which is also how tests find it.
constexpr wchar_t kSettingsClassName[] = L"TfrmKestruneSettings";

class TSettingsDialog {
 public:
  // Throws TWindowsError when the dialog cannot be made.
  TSettingsDialog(HINSTANCE instance, const std::string& path, TStartAtLogin& start_at_login);
  TSettingsDialog(const TSettingsDialog&) = delete;
  TSettingsDialog& operator=(const TSettingsDialog&) = delete;

  // Shows the dialog until it is closed; true when the settings were saved.
  bool Run();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  void createControls();
  HWND Create(const wchar_t* window_class, const std::wstring& text, DWORD style, int left, int top,
              int width, int height, int id);
  int Scaled(int pixels) const;
  TSettingsValues Values() const;
  void Show(const TSettingsValues& values);
  void Recheck();
  void SaveClick();
  void ShowPasswordClick();

  HINSTANCE instance_;
  TSettingsForm form_;
  TWindowClass class_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  TOwnedFont font_;
  std::array<HWND, kSettingsFieldCount> fields_{};
  std::array<HWND, kSettingsFieldCount> labels_{};
  std::array<HWND, kSettingsFieldCount> messages_{};
  std::array<bool, kSettingsFieldCount> refused_{};
  HWND show_password_ = nullptr;
  HWND outcome_ = nullptr;
  HWND save_ = nullptr;
  bool password_shown_ = false;
  bool outcome_refused_ = false;
  bool done_ = false;
  bool saved_ = false;
  // Last: its controls go before the font they use.
  TOwnedWindow window_;
};

#endif  // KESTRUNE_APP_WIN32_SETTINGSDIALOG_H_
