/*
 * Puts the window, its log, button, timers and tray icon on the Win32 API, while the base class
 * TFormRules decides what happens to them. Input arrives in WindowProc and HandleMessage, which
 * turn messages into calls on the rules, such as TimerElapsed or TrayIconInput; the rules answer
 * through the overrides here, which act on the controls. The constructor builds the parts in a
 * fixed order, and Show or ShowInTray then places the window and hands the icon to the shell. Work
 * from elsewhere comes in as posted messages, so that the controls are used on the window's own
 * thread.
 */
#include "app/win32/MainForm.h"

#include <commctrl.h>

#include <utility>

#include "app/WindowPlacement.h"
#include "app/win32/Resources.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/WindowsError.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Created with a taskbar button, as a window is while no tray holds its
// icon; the rules take it away once the icon is shown.
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

// The timers share WM_TIMER, and the button and the menu items share WM_COMMAND. Only the id tells
// them apart, so ids within each group must differ.
constexpr UINT_PTR kTimer1Id = 1;
constexpr UINT_PTR kCheckTimerId = 2;
constexpr WORD kButton1Id = 101;
constexpr WORD kRestore1Id = 201;
constexpr WORD kExit1Id = 202;
constexpr UINT_PTR kMemo1SubclassId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;
// A task for the window's thread, its std::function in the LPARAM, owned by
// the message.
constexpr UINT kTaskMessage = WM_APP + 2;
// An address of this machine came or went.
constexpr UINT kAddressesChangedMessage = WM_APP + 3;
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

// The program's icon at the size the system uses for `metric` at `dpi`.
TOwnedIcon LoadProgramIconForDpi(HINSTANCE instance, int metric, UINT dpi) {
  // The size is worked out for this monitor, so the image is not stretched later. Without
  // LR_SHARED the icon has to be destroyed by its user, which TOwnedIcon does.
  const int size = GetSystemMetricsForDpi(metric, dpi);
  return TOwnedIcon(static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(KESTRUNE_ICON), IMAGE_ICON, size, size, 0)));
}

}  // namespace

// The controls need their parent window, ApplyDpi needs the controls it gives fonts to, and the
// rules need all of it, so the order of these steps is fixed.
TfrmKestrune::TfrmKestrune(HINSTANCE instance, std::optional<std::string> server_argument)
    : TFormRules(std::move(server_argument)),
      Timer1(kTimer1Id),
      CheckTimer(kCheckTimerId),
      instance_(instance),
      form_class_(instance, kFormClassName, &TfrmKestrune::WindowProc,
                  LoadProgramIcon(instance, LIM_LARGE), LoadProgramIcon(instance, LIM_SMALL)) {
  createWindow();
  createLog();
  createButton();
  createPopupMenu();
  ApplyDpi(GetDpiForWindow(Handle()));

  Timer1.Attach(Handle());
  CheckTimer.Attach(Handle());
  createTrayIcon();
  // Last, because from here on the rules may call the overrides, which use the controls, the
  // timers and the tray icon. The base class's constructor could not do this: the overrides are
  // not in force there yet.
  WindowBuilt();
}

TfrmKestrune::~TfrmKestrune() {
  // The address watch goes first: ending it waits for a callback under way, so none posts to a
  // window that is going.
  address_changes_.reset();
  CheckTimer.Stop();
  RxTrayIcon.reset();
  Timer1.Stop();
  // Called here and not left to the base class's destructor, where this class's overrides are no
  // longer in force.
  WindowGoing();
}

// The form's handle is not taken from the result of CreateWindowExW. WindowProc stores it on
// WM_NCCREATE, so Handle() already works for the messages sent during creation. If creation fails
// after that, WM_NCDESTROY clears the handle again and the last test finds null.
void TfrmKestrune::createWindow() {
  const std::wstring title = WideFromWindows1252(kApplicationTitle);
  owner_.Reset(CreateWindowExW(0, WC_STATICW, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance_, nullptr));
  if (owner_.get() == nullptr) throw TWindowsError("Creating the owner window");
  // The size follows once the window knows its monitor's pixels per inch.
  CreateWindowExW(kFormExStyle, form_class_.Name(), title.c_str(), kFormStyle, kFormLeft, kFormTop,
                  kFormClientWidth, kFormClientHeight, owner_.get(), nullptr, instance_, this);
  if (Handle() == nullptr) throw TWindowsError("Creating the window");
}

void TfrmKestrune::createLog() {
  // No wrap and no scroll bars: the log shows what fits, like a console.
  Memo1 = CreateWindowExW(0, WC_EDITW, L"",
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | ES_MULTILINE | ES_READONLY |
                              ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
                          0, 0, 0, 0, Handle(), nullptr, nullptr, nullptr);
  if (Memo1 == nullptr) throw TWindowsError("Creating the log");
  // Zero asks for the largest limit the control has, in place of its default of about 32,000
  // characters, so that a long log can go on growing.
  SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
  // Clicks on the log go to the edit control and not to the form, so a subclass picks them up. It
  // holds this object's address.
  SetWindowSubclass(Memo1, &TfrmKestrune::Memo1Proc, kMemo1SubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
  log_ = TMemoLog(Memo1);
  // HandleMessage skips the log while Memo1 is null, so the sizes sent during the window's
  // creation passed it by; it gets its first one here.
  RECT client;
  GetClientRect(Handle(), &client);
  MoveWindow(Memo1, 0, 0, client.right, client.bottom, FALSE);
}

void TfrmKestrune::createButton() {
  Button1 =
      CreateWindowExW(0, WC_BUTTONW, WideFromWindows1252(kButton1Caption).c_str(),
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0, 0,
                      0, Handle(), reinterpret_cast<HMENU>(kButton1Id), nullptr, nullptr);
  if (Button1 == nullptr) throw TWindowsError("Creating the button");
  // Over the log, which was created first and lies below it.
  SetWindowPos(Button1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmKestrune::createPopupMenu() {
  PopupMenu1.Reset(CreatePopupMenu());
  if (PopupMenu1.get() == nullptr) throw TWindowsError("Creating the tray menu");
  AppendMenuW(PopupMenu1.get(), MF_STRING, kRestore1Id,
              WideFromWindows1252(kRestore1Caption).c_str());
  AppendMenuW(PopupMenu1.get(), MF_STRING, kExit1Id, WideFromWindows1252(kExit1Caption).c_str());
  // FALSE says that kRestore1Id is an id and not a position. The default item is drawn in bold.
  SetMenuDefaultItem(PopupMenu1.get(), kRestore1Id, FALSE);
}

void TfrmKestrune::createTrayIcon() {
  RxTrayIcon =
      std::make_unique<TTrayIcon>(Handle(), kTrayMessage, LoadProgramIcon(instance_, LIM_SMALL),
                                  WideFromWindows1252(kApplicationTitle));
  // The icon goes in once the window shows: handing it to the shell takes
  // longer than showing the window. Whether a tray will hold it the
  // taskbar's window tells beforehand, so that the window shows with its
  // taskbar state settled.
  TrayAvailabilityChanged(FindWindowW(kTaskbarClassName, nullptr) != nullptr);
}

int TfrmKestrune::Scaled(int pixels) const {
  // MulDiv rounds to the nearest whole number: 15 pixels at 120 pixels per inch are 1800 / 96 =
  // 18.75, so 19.
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void TfrmKestrune::ApplyDpi(UINT dpi) {
  // GetDpiForWindow returns 0 when it fails, which would scale every size to nothing.
  dpi_ = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
  form_font_.Reset(CreateFormFont(L"MS Sans Serif", Scaled(kFormFontHeight), DEFAULT_CHARSET,
                                  DEFAULT_PITCH | FF_SWISS));
  log_font_.Reset(
      CreateFormFont(L"Fixedsys", Scaled(kMemo1FontHeight), ANSI_CHARSET, FIXED_PITCH | FF_MODERN));
  // The controls only borrow the fonts, as the window does the icons below, so the members have to
  // keep them for as long as they are in use.
  SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(form_font_.get()), TRUE);
  SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(log_font_.get()), TRUE);
  MoveWindow(Button1, Scaled(kButton1Left), Scaled(kButton1Top), Scaled(kButton1Width),
             Scaled(kButton1Height), TRUE);
  // The class's icons are for the primary monitor's pixels per inch.
  large_icon_ = LoadProgramIconForDpi(instance_, SM_CXICON, dpi_);
  small_icon_ = LoadProgramIconForDpi(instance_, SM_CXSMICON, dpi_);
  SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
  SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
}

void TfrmKestrune::Show(int show_command) {
  Place();
  ShowWindow(Handle(), show_command);
  // Paints the window at once, before the slower handover of the icon. What Show then returns
  // replaces the guess made in createTrayIcon.
  UpdateWindow(Handle());
  TrayAvailabilityChanged(RxTrayIcon->Show());
}

void TfrmKestrune::ShowInTray() {
  Place();
  // Comes before StartInTray, so that the rules know whether a tray holds the icon when they
  // choose between hiding and minimizing.
  TrayAvailabilityChanged(RxTrayIcon->Show());
  StartInTray();
}

void TfrmKestrune::Place() {
  // The design gives the client area's size; the frame around it is
  // whatever this system and these pixels per inch make it.
  RECT outer = {0, 0, Scaled(kFormClientWidth), Scaled(kFormClientHeight)};
  // The rectangle grows outward, so left and top turn negative. A client area of 400 by 300 may
  // become -8, -31, 408, 308, a window of 416 by 339; hence the subtractions below.
  AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, kFormExStyle, dpi_);
  const TScreenRect designed{kFormLeft, kFormTop, kFormLeft + outer.right - outer.left,
                             kFormTop + outer.bottom - outer.top};
  const RECT designed_rect{designed.left, designed.top, designed.right, designed.bottom};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  TScreenRect placed = designed;
  // A designed place that lies on no monitor goes to the nearest one. If the monitor cannot be
  // read, the designed place is used unchanged.
  if (GetMonitorInfoW(MonitorFromRect(&designed_rect, MONITOR_DEFAULTTONEAREST), &monitor)) {
    placed = FitIntoWorkArea(designed, {monitor.rcWork.left, monitor.rcWork.top,
                                        monitor.rcWork.right, monitor.rcWork.bottom});
  }
  SetWindowPos(Handle(), nullptr, placed.left, placed.top, placed.Width(), placed.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Once posted, the message owns the task, and HandleMessage takes it back and deletes it. If
// posting fails, the task is freed here without having run.
void TfrmKestrune::PostToUserInterface(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  if (PostMessageW(Handle(), kTaskMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    owned.release();
  }
}

void TfrmKestrune::WatchAddressChanges(TWaitHandle handle) {
  address_changes_ = std::make_unique<TEventMessages>(handle, Handle(), kAddressesChangedMessage);
}

// No value stops the timer. OnTimer stops it as soon as it fires, so one start leads to one
// TimerElapsed.
void TfrmKestrune::SetFormTimer(TFormTimer which, std::optional<TMillis> in) {
  TWindowTimer& timer = which == TFormTimer::kStart ? Timer1 : CheckTimer;
  if (in) {
    timer.Start(static_cast<UINT>(in->count()));
  } else {
    timer.Stop();
  }
}

void TfrmKestrune::SetTrayTip(const std::string& state) {
  RxTrayIcon->SetTip(WideFromWindows1252(TrayTipText(state)));
}

void TfrmKestrune::ShowFailureNotice(const std::string& text) {
  RxTrayIcon->ShowBalloon(WideFromWindows1252(kApplicationTitle), WideFromWindows1252(text));
}

void TfrmKestrune::ShowRunError(const std::string& message) {
  // The box runs a message loop of its own, so timers, tray input and posted tasks still reach the
  // window while it is open.
  MessageBoxW(Handle(), WideFromWindows1252(message).c_str(),
              WideFromWindows1252(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

void TfrmKestrune::FocusUpdateNow() { SetFocus(Button1); }

void TfrmKestrune::OpenTrayMenu() {
  POINT at;
  GetCursorPos(&at);
  // The menu closes on a click elsewhere only while its window is the
  // foreground one, and the message after it lets the next menu open.
  SetForegroundWindow(Handle());
  // The choice is not returned here: it arrives as WM_COMMAND and goes through OnCommand.
  TrackPopupMenuEx(PopupMenu1.get(), TPM_RIGHTBUTTON, at.x, at.y, Handle(), nullptr);
  PostMessageW(Handle(), WM_NULL, 0, 0);
}

void TfrmKestrune::SetTaskbarButtonShown(bool shown) {
  const LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
  const LONG_PTR wanted = shown ? style | WS_EX_APPWINDOW : style & ~WS_EX_APPWINDOW;
  // Without this, an unchanged style would still hide and show a visible window, which flickers.
  if (wanted == style) return;
  // The taskbar looks at the style when a window is shown.
  const bool visible = IsWindowVisible(Handle());
  if (visible) ShowWindow(Handle(), SW_HIDE);
  SetWindowLongPtrW(Handle(), GWL_EXSTYLE, wanted);
  if (visible) ShowWindow(Handle(), SW_SHOWNA);
}

void TfrmKestrune::ShowWindowAs(TWindowState state) {
  switch (state) {
    case TWindowState::kHiddenIntoTray:
      ShowWindow(Handle(), SW_HIDE);
      break;
    case TWindowState::kMinimized:
      ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
      break;
    case TWindowState::kNormal:
      // A window can be hidden while minimized, and SW_SHOW would bring it back still minimized.
      ShowWindow(Handle(), IsIconic(Handle()) ? SW_RESTORE : SW_SHOW);
      SetForegroundWindow(Handle());
      break;
  }
}

TWindowState TfrmKestrune::WindowShownAs() const {
  // Asked first, since a hidden window may still count as minimized.
  if (!IsWindowVisible(Handle())) return TWindowState::kHiddenIntoTray;
  return IsIconic(Handle()) ? TWindowState::kMinimized : TWindowState::kNormal;
}

void TfrmKestrune::QuitApplication() { PostQuitMessage(0); }

LRESULT CALLBACK TfrmKestrune::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form =
        static_cast<TfrmKestrune*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->window_.Reset(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TfrmKestrune*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no form yet.
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The system has freed the handle, whoever destroyed the window.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Gives the handle up, so that the owner does not destroy the window a second time.
    form->window_.Release();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return form->HandleMessage(message, wparam, lparam);
}

LRESULT CALLBACK TfrmKestrune::Memo1Proc(HWND memo, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR, DWORD_PTR form) {
  const LRESULT result = DefSubclassProc(memo, message, wparam, lparam);
  if (message == WM_LBUTTONUP) reinterpret_cast<TfrmKestrune*>(form)->LogClicked();
  if (message == WM_NCDESTROY)
    RemoveWindowSubclass(memo, &TfrmKestrune::Memo1Proc, kMemo1SubclassId);
  return result;
}

LRESULT TfrmKestrune::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // This number and the next come from calls, so they cannot be case labels in the switch.
  if (message == ShowRunningWindowMessage()) {
    RestoreChosen();
    return 0;
  }
  // A new taskbar has lost the icons of the old one, so the icon is added again. The pointer is
  // null until createTrayIcon has run and again once the destructor has reset it.
  if (message == TTrayIcon::TaskbarCreatedMessage() && RxTrayIcon != nullptr) {
    TrayAvailabilityChanged(RxTrayIcon->Show());
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case kAddressesChangedMessage:
      AddressWatchSignalled();
      return 0;
    case kTaskMessage: {
      const std::unique_ptr<std::function<void()>> task(
          reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case kTrayMessage:
      OnTrayMessage(static_cast<UINT>(lparam));
      return 0;
    case WM_SIZE:
      // The client size of a minimized window is of no use to the log, which keeps the one it has.
      if (wparam == SIZE_MINIMIZED) {
        WindowMinimized();
      } else if (Memo1 != nullptr) {
        MoveWindow(Memo1, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        WindowActivated();
        if (!IsIconic(Handle())) SetFocus(Button1);
      }
      return 0;
    case WM_SETCURSOR:
      if (OnSetCursor(reinterpret_cast<HWND>(wparam), LOWORD(lparam))) return TRUE;
      break;
    // A read-only edit control asks for its colours with this message and not with
    // WM_CTLCOLOREDIT.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == Memo1) {
        const auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(RedOf(kMemo1TextRgb), GreenOf(kMemo1TextRgb), BlueOf(kMemo1TextRgb)));
        SetBkColor(dc, RGB(RedOf(kMemo1BackgroundRgb), GreenOf(kMemo1BackgroundRgb),
                           BlueOf(kMemo1BackgroundRgb)));
        // SetBkColor colours the cells behind the characters and the brush the rest, so both need
        // the same colour. DC_BRUSH is a stock object and is not freed.
        SetDCBrushColor(dc, RGB(RedOf(kMemo1BackgroundRgb), GreenOf(kMemo1BackgroundRgb),
                                BlueOf(kMemo1BackgroundRgb)));
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
      }
      break;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      // DefWindowProcW would destroy the window here. Ending the message loop instead leaves that
      // to the form's destructor.
      QuitApplication();
      return 0;
  }
  return DefWindowProcW(Handle(), message, wparam, lparam);
}

void TfrmKestrune::OnTimer(UINT_PTR id) {
  if (id == Timer1.Id()) {
    // Win32 timers repeat until stopped. Stopping comes first, so that a timer which TimerElapsed
    // starts again keeps running.
    Timer1.Stop();
    TimerElapsed(TFormTimer::kStart);
  } else if (id == CheckTimer.Id()) {
    CheckTimer.Stop();
    TimerElapsed(TFormTimer::kCheck);
  }
}

void TfrmKestrune::OnCommand(WORD id) {
  switch (id) {
    case kButton1Id:
      UpdateNowClicked();
      break;
    case kRestore1Id:
      RestoreChosen();
      break;
    case kExit1Id:
      ExitChosen();
      break;
  }
}

// A double click arrives as button up, double click, button up, so the rules get a left click on
// either side of it.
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
  // The frame and the caption keep the system's cursors, such as the sizing arrows.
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
  // The system's suggested rectangle suits the new pixels per inch. Another place could put the
  // window back on the former monitor and set off a further change.
  SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
