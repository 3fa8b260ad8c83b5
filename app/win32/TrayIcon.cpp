#include "app/win32/TrayIcon.h"

#include <algorithm>
#include <utility>

namespace {

// Copies as much of `text` as fits into `field`, always zero-terminated.
template <std::size_t kSize>
void CopyCut(std::wstring_view text, wchar_t (&field)[kSize]) {
  const std::size_t length = std::min(text.size(), kSize - 1);
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

}  // namespace

TTrayIcon::TTrayIcon(HWND window, UINT callback_message, TOwnedIcon icon, std::wstring_view tip)
    : icon_(std::move(icon)) {
  data_.cbSize = sizeof data_;
  data_.hWnd = window;
  data_.uID = kTrayIconId;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callback_message;
  data_.hIcon = icon_.get();
  CopyCut(tip, data_.szTip);
}

bool TTrayIcon::Show() {
  // Any program may send the taskbar's message; an icon the shell still
  // holds then only takes its data again.
  shown_ = Shell_NotifyIconW(NIM_ADD, &data_) || Shell_NotifyIconW(NIM_MODIFY, &data_);
  return shown_;
}

void TTrayIcon::Hide() {
  if (shown_) Shell_NotifyIconW(NIM_DELETE, &data_);
  shown_ = false;
}

void TTrayIcon::SetTip(std::wstring_view tip) {
  CopyCut(tip, data_.szTip);
  if (shown_) Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void TTrayIcon::ShowBalloon(std::wstring_view title, std::wstring_view text) {
  if (!shown_) return;
  NOTIFYICONDATAW balloon = data_;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_WARNING;
  CopyCut(title, balloon.szInfoTitle);
  CopyCut(text, balloon.szInfo);
  Shell_NotifyIconW(NIM_MODIFY, &balloon);
}

UINT TTrayIcon::TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}
