/*
 * Registers a window class on construction, and throws if Windows refuses it.
 */
#include "app/win32/WindowClass.h"

#include <utility>

#include "app/win32/WindowsError.h"

// `name` is kept as a pointer for unregistering later, so the text must outlive this object.
TWindowClass::TWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                           TOwnedIcon large_icon, TOwnedIcon small_icon)
    : large_icon_(std::move(large_icon)),
      small_icon_(std::move(small_icon)),
      instance_(instance),
      name_(name) {
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = procedure;
  form_class.hInstance = instance;
  // Read from the members, as the parameters have been moved from by now.
  form_class.hIcon = large_icon_.get();
  form_class.hIconSm = small_icon_.get();
  form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form_class.lpszClassName = name;
  if (RegisterClassExW(&form_class) == 0) throw TWindowsError("Registering the window class");
}
