#include "app/win32/MainForm.h"

#include <commctrl.h>

#include <utility>

#include "app/win32/Resources.h"

namespace {

constexpr int kLeft = 254;
constexpr int kTop = 189;
constexpr int kWidth = 599;
constexpr int kHeight = 219;
constexpr RECT kButton1Bounds = {8, 160, 8 + 75, 160 + 25};
constexpr int kFormFontHeight = -11;
constexpr int kLogFontHeight = -12;
constexpr COLORREF kLogText = RGB(0xC0, 0xC0, 0xC0);  // silver on black, like a console

constexpr UINT_PTR kTimer1Id = 1;
constexpr WORD kButton1Id = 101;
constexpr WORD kRestore1Id = 201;
constexpr WORD kExit1Id = 202;
constexpr UINT_PTR kMemo1SubclassId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kMinimizedMessage = WM_APP + 2;
constexpr wchar_t kTaskbarClassName[] = L"Shell_TrayWnd";

HFONT CreateFormFont(const wchar_t* face, int height, BYTE charset, BYTE pitch) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}

TOwnedIcon LoadProgramIcon(HINSTANCE instance, int metric) {
  HICON icon = nullptr;
  LoadIconMetric(instance, MAKEINTRESOURCEW(KESTRUNE_ICON), metric, &icon);
  return TOwnedIcon(icon);
}

}  // namespace

TfrmKestrune::TfrmKestrune(HINSTANCE instance, std::optional<std::string> server_argument)
    : TFormRules(std::move(server_argument)), Timer1(kTimer1Id, kTimer1IntervalMs) {
  createWindow(instance);
  createLog();
  createButton();
  createPopupMenu();
  ApplyDpi(GetDpiForWindow(handle_));

  Timer1.Attach(handle_);
  EnableTimer1();
  createTrayIcon(instance);
}

TfrmKestrune::~TfrmKestrune() {
  RxTrayIcon.reset();
  Timer1.SetEnabled(false);
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void TfrmKestrune::createWindow(HINSTANCE instance) {
  large_icon_ = LoadProgramIcon(instance, LIM_LARGE);
  small_icon_ = LoadProgramIcon(instance, LIM_SMALL);
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = &TfrmKestrune::WindowProc;
  form_class.hInstance = instance;
  form_class.hIcon = large_icon_.get();
  form_class.hIconSm = small_icon_.get();
  form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form_class.lpszClassName = kFormClassName;
  RegisterClassExW(&form_class);

  const std::wstring title = WideFromWindows1252(kApplicationTitle);
  owner_.Reset(CreateWindowExW(0, WC_STATICW, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr));
  // Created with a taskbar button, as a window is while no tray holds its
  // icon; the rules take it away once the icon is shown.
  CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClassName, title.c_str(),
                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kLeft, kTop, kWidth, kHeight, owner_.get(),
                  nullptr, instance, this);
}

void TfrmKestrune::createLog() {
  // No wrap and no scroll bars: the log shows what fits, like a console.
  Memo1 = CreateWindowExW(0, WC_EDITW, L"",
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | ES_MULTILINE | ES_READONLY |
                              ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
                          0, 0, 0, 0, handle_, nullptr, nullptr, nullptr);
  SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
  SetWindowSubclass(Memo1, &TfrmKestrune::Memo1Proc, kMemo1SubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
  log_ = TMemoLog(Memo1);
  RECT client;
  GetClientRect(handle_, &client);
  MoveWindow(Memo1, 0, 0, client.right, client.bottom, FALSE);
}

void TfrmKestrune::createButton() {
  Button1 =
      CreateWindowExW(0, WC_BUTTONW, L"Update Now",
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0, 0,
                      0, handle_, reinterpret_cast<HMENU>(kButton1Id), nullptr, nullptr);
  // Over the log, which was created first and lies below it.
  SetWindowPos(Button1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmKestrune::createPopupMenu() {
  PopupMenu1.Reset(CreatePopupMenu());
  AppendMenuW(PopupMenu1.get(), MF_STRING, kRestore1Id, L"Restore");
  AppendMenuW(PopupMenu1.get(), MF_STRING, kExit1Id, L"Exit");
  SetMenuDefaultItem(PopupMenu1.get(), kRestore1Id, FALSE);
}

void TfrmKestrune::createTrayIcon(HINSTANCE instance) {
  RxTrayIcon =
      std::make_unique<TTrayIcon>(handle_, kTrayMessage, LoadProgramIcon(instance, LIM_SMALL),
                                  WideFromWindows1252(kApplicationTitle));
  // The icon goes in once the window shows: handing it to the shell takes
  // longer than showing the window. Whether a tray will hold it the
  // taskbar's window tells beforehand, so that the window shows with its
  // taskbar state settled.
  TrayAvailabilityChanged(FindWindowW(kTaskbarClassName, nullptr) != nullptr);
}

int TfrmKestrune::Scaled(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void TfrmKestrune::ApplyDpi(UINT dpi) {
  dpi_ = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
  form_font_.Reset(CreateFormFont(L"MS Sans Serif", Scaled(kFormFontHeight), DEFAULT_CHARSET,
                                  DEFAULT_PITCH | FF_SWISS));
  log_font_.Reset(
      CreateFormFont(L"Fixedsys", Scaled(kLogFontHeight), ANSI_CHARSET, FIXED_PITCH | FF_MODERN));
  SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(form_font_.get()), TRUE);
  SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(log_font_.get()), TRUE);
  const RECT& b = kButton1Bounds;
  MoveWindow(Button1, Scaled(b.left), Scaled(b.top), Scaled(b.right - b.left),
             Scaled(b.bottom - b.top), TRUE);
}

void TfrmKestrune::Show(int show_command) {
  if (dpi_ != USER_DEFAULT_SCREEN_DPI) {
    SetWindowPos(handle_, nullptr, 0, 0, Scaled(kWidth), Scaled(kHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(handle_, show_command);
  UpdateWindow(handle_);
  TrayAvailabilityChanged(RxTrayIcon->Show());
}

void TfrmKestrune::ShowRunError(const std::string& message) {
  MessageBoxW(handle_, WideFromWindows1252(message).c_str(),
              WideFromWindows1252(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

void TfrmKestrune::FocusButton1() { SetFocus(Button1); }

std::vector<TMenuItemState> TfrmKestrune::PopupMenu1Items() const {
  std::vector<TMenuItemState> items;
  const int count = GetMenuItemCount(PopupMenu1.get());
  const UINT default_id = GetMenuDefaultItem(PopupMenu1.get(), FALSE, GMDI_USEDISABLED);
  for (int i = 0; i < count; ++i) {
    const UINT state = GetMenuState(PopupMenu1.get(), static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({GetMenuItemID(PopupMenu1.get(), i) == default_id,
                     (state & (MF_DISABLED | MF_GRAYED)) == 0});
  }
  return items;
}

void TfrmKestrune::ClickPopupMenu1Item(std::size_t index) {
  OnCommand(static_cast<WORD>(GetMenuItemID(PopupMenu1.get(), static_cast<int>(index))));
}

void TfrmKestrune::OpenPopupMenu1() {
  POINT at;
  GetCursorPos(&at);
  // The menu closes on a click elsewhere only while its window is the
  // foreground one, and the message after it lets the next menu open.
  SetForegroundWindow(handle_);
  TrackPopupMenuEx(PopupMenu1.get(), TPM_RIGHTBUTTON, at.x, at.y, handle_, nullptr);
  PostMessageW(handle_, WM_NULL, 0, 0);
}

void TfrmKestrune::SetTaskbarButtonShown(bool shown) {
  const LONG_PTR style = GetWindowLongPtrW(handle_, GWL_EXSTYLE);
  const LONG_PTR wanted = shown ? style | WS_EX_APPWINDOW : style & ~WS_EX_APPWINDOW;
  if (wanted == style) return;
  // The taskbar looks at the style when a window is shown.
  const bool visible = IsWindowVisible(handle_);
  if (visible) ShowWindow(handle_, SW_HIDE);
  SetWindowLongPtrW(handle_, GWL_EXSTYLE, wanted);
  if (visible) ShowWindow(handle_, SW_SHOWNA);
}

void TfrmKestrune::HideIntoTray() { ShowWindow(handle_, SW_HIDE); }

bool TfrmKestrune::HiddenIntoTray() const { return !IsWindowVisible(handle_); }

void TfrmKestrune::ShowMinimized() { ShowWindow(handle_, SW_SHOWMINNOACTIVE); }

void TfrmKestrune::ShowRestoredInFront() {
  ShowWindow(handle_, IsIconic(handle_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(handle_);
}

void TfrmKestrune::QuitApplication() { PostQuitMessage(0); }

LRESULT CALLBACK TfrmKestrune::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form =
        static_cast<TfrmKestrune*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TfrmKestrune*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->handle_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return form->HandleMessage(message, wparam, lparam);
}

LRESULT CALLBACK TfrmKestrune::Memo1Proc(HWND memo, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR, DWORD_PTR form) {
  const LRESULT result = DefSubclassProc(memo, message, wparam, lparam);
  if (message == WM_LBUTTONUP) reinterpret_cast<TfrmKestrune*>(form)->Memo1Click();
  if (message == WM_NCDESTROY)
    RemoveWindowSubclass(memo, &TfrmKestrune::Memo1Proc, kMemo1SubclassId);
  return result;
}

LRESULT TfrmKestrune::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == TTrayIcon::TaskbarCreatedMessage() && RxTrayIcon != nullptr) {
    TrayAvailabilityChanged(RxTrayIcon->Show());
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      if (wparam == Timer1.Id()) Timer1Timer();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case kTrayMessage:
      OnTrayMessage(static_cast<UINT>(lparam));
      return 0;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        // Hidden once the minimizing is over, not in the middle of it.
        PostMessageW(handle_, kMinimizedMessage, 0, 0);
      } else if (Memo1 != nullptr) {
        MoveWindow(Memo1, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      }
      return 0;
    case kMinimizedMessage:
      if (IsIconic(handle_)) doMinimize();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        FormActivate();
        if (!IsIconic(handle_)) SetFocus(Button1);
      }
      return 0;
    case WM_SETCURSOR:
      if (OnSetCursor(reinterpret_cast<HWND>(wparam), LOWORD(lparam))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == Memo1) {
        const auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, kLogText);
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
      }
      break;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      QuitApplication();
      return 0;
    case WM_DESTROY:
      if (RxTrayIcon != nullptr) RxTrayIcon->Hide();
      return 0;
  }
  return DefWindowProcW(handle_, message, wparam, lparam);
}

void TfrmKestrune::OnCommand(WORD id) {
  switch (id) {
    case kButton1Id:
      Button1Click();
      break;
    case kRestore1Id:
      Restore1Click();
      break;
    case kExit1Id:
      Exit1Click();
      break;
  }
}

void TfrmKestrune::OnTrayMessage(UINT mouse_message) {
  switch (mouse_message) {
    case WM_LBUTTONUP:
      TrayIconInput(TTrayInput::kLeftClick);
      break;
    case WM_LBUTTONDBLCLK:
      TrayIconInput(TTrayInput::kLeftDoubleClick);
      break;
    case WM_RBUTTONUP:
      TrayIconInput(TTrayInput::kRightButtonUp);
      break;
  }
}

BOOL TfrmKestrune::OnSetCursor(HWND under_mouse, WORD hit) {
  if (hit != HTCLIENT) return FALSE;
  if (under_mouse == Memo1) {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  if (under_mouse == Button1) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return FALSE;
}

void TfrmKestrune::OnDpiChanged(UINT dpi, const RECT& suggested) {
  ApplyDpi(dpi);
  SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
