// On Windows a tool window gets no taskbar button.
#include <windows.h>

#include <QWidget>

#include "app/TaskbarButton.h"

void HideTaskbarButton(QWidget* window) {
  const auto handle = reinterpret_cast<HWND>(window->winId());
  const LONG_PTR style = GetWindowLongPtrW(handle, GWL_EXSTYLE);
  if ((style & WS_EX_TOOLWINDOW) != 0 && (style & WS_EX_APPWINDOW) == 0) return;
  SetWindowLongPtrW(handle, GWL_EXSTYLE, (style | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW);
}
