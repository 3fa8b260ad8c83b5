#include "app/win32/TrayIcon.h"

#include <algorithm>
#include <utility>

TTrayIcon::TTrayIcon(HWND window, UINT callback_message, TOwnedIcon icon, std::wstring_view tip)
    : icon_(std::move(icon)) {
  data_.cbSize = sizeof data_;
  data_.hWnd = window;
  data_.uID = kTrayIconId;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callback_message;
  data_.hIcon = icon_.get();
  const std::size_t length = std::min(tip.size(), std::size(data_.szTip) - 1);
  std::copy_n(tip.data(), length, data_.szTip);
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

UINT TTrayIcon::TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}
