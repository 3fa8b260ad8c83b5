/*
 * Builds the settings dialog from the table kSettingsFields and runs it until it is saved or
 * closed. Each row of the table becomes a control and a message beside it, kept in arrays indexed
 * by the field's number. A change in a control leads through HandleMessage to Recheck, which reads
 * all controls with Values and has form_ judge them; Save takes the same values to form_.Save. Run
 * has its own message loop, which the handlers end by setting done_, and returns saved_. Texts are
 * UTF-8 in form_ and UTF-16 in the controls, converted at that border.
 */
#include "app/win32/SettingsDialog.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/WindowsError.h"
#include "update/text/WipeText.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// Field 3 has the id 1003 and its message 1103, so HandleMessage gets the field's number back by
// subtraction. The two ranges stay apart for up to 100 fields.
constexpr int kFieldIdBase = 1000;
constexpr int kMessageIdBase = 1100;
constexpr int kShowPasswordId = 1200;
constexpr COLORREF kRefusedColor = RGB(0xB0, 0x00, 0x20);
constexpr wchar_t kPasswordMask = L'\x25CF';

// The first call measures and the second converts. The length is passed in, so no terminating zero
// is counted, and an empty text returns early because the system call fails on a length of 0.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring WindowText(HWND window) {
  // One more than the length, for the terminating zero that GetWindowTextW writes. Its result
  // leaves that zero out, and resizing to it drops the spare character.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The first row is 0, so row kSettingsFieldCount is the one below the last field. With a margin of
// 12 and rows of 30, row 2 starts at 72.
int RowTop(int row) { return kSettingsMargin + row * kSettingsRowHeight; }

}  // namespace

TSettingsDialog::TSettingsDialog(HINSTANCE instance, const std::string& path,
                                 TStartAtLogin& start_at_login)
    : instance_(instance),
      form_(path, start_at_login),
      class_(instance, kSettingsClassName, &TSettingsDialog::WindowProc, TOwnedIcon(),
             TOwnedIcon()) {
  // Set before the first call of Scaled, which all sizes of the dialog and its controls go
  // through.
  dpi_ = GetDpiForSystem();
  RECT outer = {0, 0, Scaled(kSettingsClientWidth), Scaled(kSettingsClientHeight)};
  AdjustWindowRectExForDpi(&outer, kDialogStyle, FALSE, kDialogExStyle, dpi_);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centred in the work area: a dialog 600 wide in 1920 starts 660 from the left. One larger than
  // the area starts at its edge, so that the caption stays within reach.
  CreateWindowExW(kDialogExStyle, class_.Name(), Wide(kSettingsTitle).c_str(), kDialogStyle,
                  work.left + std::max<int>(0, (work.right - work.left - width) / 2),
                  work.top + std::max<int>(0, (work.bottom - work.top - height) / 2), width, height,
                  nullptr, nullptr, instance_, this);
  // WindowProc has stored the handle on WM_NCCREATE, during the call above.
  if (window_.get() == nullptr) throw TWindowsError("Creating the settings dialog");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // Without these metrics font_ stays empty, and Create leaves the controls with the system's
  // default font.
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_)) {
    font_.Reset(CreateFontIndirectW(&metrics.lfMessageFont));
  }
  createControls();
  Show(form_.Opened());
  // Selecting a choice or setting a check mark from code sends no notification, so the opening
  // values have to be checked by hand, after Show has filled in all of them.
  Recheck();
  // Such a problem lasts as long as the dialog: Recheck leaves its text in place, and Save is not
  // enabled again.
  if (!form_.FileProblem().empty()) {
    SetWindowTextW(outcome_, Wide(form_.FileProblem()).c_str());
    outcome_refused_ = true;
    EnableWindow(save_, FALSE);
  }
}

int TSettingsDialog::Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

// Places are in design pixels and scaled here. Controls that are never looked up get the id -1,
// which lies outside both ranges of ids.
HWND TSettingsDialog::Create(const wchar_t* window_class, const std::wstring& text, DWORD style,
                             int left, int top, int width, int height, int id) {
  HWND control =
      CreateWindowExW(0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, Scaled(left),
                      Scaled(top), Scaled(width), Scaled(height), window_.get(),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  if (control == nullptr) throw TWindowsError("Creating the settings dialog's controls");
  if (font_.get() != nullptr)
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  return control;
}

// The order of creation is also the order in which Tab visits the controls.
void TSettingsDialog::createControls() {
  const int field_left = kSettingsMargin + kSettingsLabelWidth + kSettingsGap;
  const int message_left = field_left + kSettingsFieldWidth + kSettingsGap;
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    const int top = RowTop(design.field);
    const int id = kFieldIdBase + design.field;
    std::wstring label = Wide(design.label);
    // A number whose lowest value has a meaning of its own says so in the label: a minimum of 0
    // with the text "off" adds " (0: off)".
    if (design.kind == TSettingsFieldKind::kNumber && design.minimum_text != nullptr) {
      label += L" (" + std::to_wstring(design.minimum) + L": " + Wide(design.minimum_text) + L")";
    }
    if (design.kind != TSettingsFieldKind::kCheckBox) {
      // Before its field, so that its Alt letter moves to the field.
      labels_[design.field] = Create(WC_STATICW, label, SS_LEFT, kSettingsMargin, top + 3,
                                     kSettingsLabelWidth, kSettingsControlHeight, -1);
    }
    HWND field = nullptr;
    switch (design.kind) {
      case TSettingsFieldKind::kText:
        field = Create(WC_EDITW, L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, field_left, top,
                       kSettingsFieldWidth, kSettingsControlHeight, id);
        break;
      case TSettingsFieldKind::kPassword:
        // The password and its button share the width of a text field. With a width of 300, a
        // button of 60 and a gap of 8, the field takes 232 and the button starts at 240.
        field =
            Create(WC_EDITW, L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, field_left,
                   top, kSettingsFieldWidth - kSettingsShowButtonWidth - kSettingsGap,
                   kSettingsControlHeight, id);
        SendMessageW(field, EM_SETPASSWORDCHAR, kPasswordMask, 0);
        show_password_ = Create(WC_BUTTONW, Wide(kShowPasswordCaption), WS_TABSTOP | BS_PUSHBUTTON,
                                field_left + kSettingsFieldWidth - kSettingsShowButtonWidth, top,
                                kSettingsShowButtonWidth, kSettingsControlHeight, kShowPasswordId);
        break;
      case TSettingsFieldKind::kNumber: {
        field = Create(WC_EDITW, L"", WS_TABSTOP | WS_BORDER | ES_NUMBER, field_left, top,
                       kSettingsFieldWidth / 3, kSettingsControlHeight, id);
        // Created without a size, since the arrows take their place inside the field once it
        // becomes their buddy. UDS_NOTHOUSANDS matters for Values: GetDlgItemInt cannot read a
        // number with separators.
        HWND arrows = Create(UPDOWN_CLASSW, L"",
                             UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                             0, 0, 0, -1);
        SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
        // The range binds only the arrows. A number typed in may lie outside it, and Values brings
        // it back.
        SendMessageW(arrows, UDM_SETRANGE32, design.minimum, design.maximum);
        break;
      }
      case TSettingsFieldKind::kChoice:
        // The height of a drop-down list includes the part that opens, hence several control
        // heights.
        field = Create(WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, field_left,
                       top, kSettingsFieldWidth, kSettingsControlHeight * 6, id);
        // The list is not sorted, so an entry's position equals its index in design.choices.
        // Values and Show rely on that.
        for (int i = 0; i < form_.ChoicesOffered(design.field); ++i) {
          SendMessageW(field, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(Wide(design.choices[i]).c_str()));
        }
        break;
      case TSettingsFieldKind::kCheckBox:
        field = Create(WC_BUTTONW, label, WS_TABSTOP | BS_AUTOCHECKBOX, field_left, top,
                       kSettingsFieldWidth, kSettingsControlHeight, id);
        break;
    }
    fields_[design.field] = field;
    // A full row high, so that a longer message can wrap onto a second line.
    messages_[design.field] =
        Create(WC_STATICW, L"", SS_LEFT, message_left, top, kSettingsMessageWidth,
               kSettingsRowHeight, kMessageIdBase + design.field);
  }
  const int top = RowTop(kSettingsFieldCount);
  Create(WC_STATICW, Wide("Settings file: " + form_.Path()), SS_LEFT | SS_PATHELLIPSIS,
         kSettingsMargin, top, kSettingsClientWidth - 2 * kSettingsMargin, kSettingsPathHeight, -1);
  const int buttons_top = top + kSettingsPathHeight + kSettingsGap;
  const int right = kSettingsClientWidth - kSettingsMargin;
  // Ends one gap before Save. With right at 600, buttons of 80 and a gap of 8, the outcome ends at
  // 424, Save runs from 432 to 512 and Cancel from 520 to 600.
  outcome_ = Create(WC_STATICW, L"", SS_LEFT, kSettingsMargin, buttons_top,
                    right - kSettingsMargin - 2 * kSettingsButtonWidth - 2 * kSettingsGap,
                    kSettingsButtonHeight, -1);
  save_ = Create(WC_BUTTONW, Wide(kSaveCaption), WS_TABSTOP | BS_DEFPUSHBUTTON,
                 right - 2 * kSettingsButtonWidth - kSettingsGap, buttons_top, kSettingsButtonWidth,
                 kSettingsButtonHeight, IDOK);
  Create(WC_BUTTONW, Wide(kCancelCaption), WS_TABSTOP | BS_PUSHBUTTON, right - kSettingsButtonWidth,
         buttons_top, kSettingsButtonWidth, kSettingsButtonHeight, IDCANCEL);
}

// The result holds the password in plain text, so the caller wipes it after use, as Recheck and
// SaveClick do.
TSettingsValues TSettingsDialog::Values() const {
  TSettingsValues values;
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    TFieldValue& value = values[design.field];
    HWND const field = fields_[design.field];
    switch (design.kind) {
      case TSettingsFieldKind::kText:
      case TSettingsFieldKind::kPassword: {
        std::wstring text = WindowText(field);
        value.text = Utf8(text);
        // Clears the UTF-16 copy before its memory is given back. An ordinary fill could be
        // optimised away, as nothing reads the text afterwards.
        SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
        break;
      }
      case TSettingsFieldKind::kNumber: {
        BOOL failed = FALSE;
        const UINT number =
            GetDlgItemInt(window_.get(), kFieldIdBase + design.field, &failed, FALSE);
        // An empty field reads as 0. In a range of 5 to 60 that becomes 5, and 90 becomes 60.
        value.number = std::clamp(static_cast<int>(number), design.minimum, design.maximum);
        break;
      }
      case TSettingsFieldKind::kChoice:
        // With nothing selected this is CB_ERR, which is -1.
        value.number = static_cast<int>(SendMessageW(field, CB_GETCURSEL, 0, 0));
        break;
      case TSettingsFieldKind::kCheckBox:
        value.checked = SendMessageW(field, BM_GETCHECK, 0, 0) == BST_CHECKED;
        break;
    }
  }
  return values;
}

void TSettingsDialog::Show(const TSettingsValues& values) {
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    const TFieldValue& value = values[design.field];
    HWND const field = fields_[design.field];
    switch (design.kind) {
      case TSettingsFieldKind::kText:
      case TSettingsFieldKind::kPassword:
        SetWindowTextW(field, Wide(value.text).c_str());
        break;
      case TSettingsFieldKind::kNumber:
        SetDlgItemInt(window_.get(), kFieldIdBase + design.field, static_cast<UINT>(value.number),
                      FALSE);
        break;
      case TSettingsFieldKind::kChoice:
        SendMessageW(field, CB_SETCURSEL, static_cast<WPARAM>(value.number), 0);
        break;
      case TSettingsFieldKind::kCheckBox:
        SendMessageW(field, BM_SETCHECK, value.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    }
  }
}

void TSettingsDialog::Recheck() {
  // Every field is judged against this one reading. All are gone through on each change, because
  // whether a field is enabled can depend on the values of others.
  TSettingsValues values = Values();
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    const BOOL enabled = TSettingsForm::Enabled(design.field, values) ? TRUE : FALSE;
    EnableWindow(fields_[design.field], enabled);
    if (labels_[design.field] != nullptr) EnableWindow(labels_[design.field], enabled);
    const TFieldMessage message = form_.Check(design.field, values);
    // Stored before the text is set, since the repaint that follows asks HandleMessage for the
    // colour, which depends on it.
    refused_[design.field] = message.refused;
    SetWindowTextW(messages_[design.field], Wide(message.text).c_str());
  }
  WipeText(values[kPasswordField].text);
  if (form_.FileProblem().empty()) SetWindowTextW(outcome_, L"");
}

void TSettingsDialog::SaveClick() {
  TSettingsValues values = Values();
  // An empty text means success. Otherwise it says what went wrong, and the dialog stays open with
  // the user's entries.
  const std::string problem = form_.Save(values);
  WipeText(values[kPasswordField].text);
  if (problem.empty()) {
    saved_ = true;
    done_ = true;
    return;
  }
  outcome_refused_ = true;
  SetWindowTextW(outcome_, Wide(problem).c_str());
}

void TSettingsDialog::ShowPasswordClick() {
  password_shown_ = !password_shown_;
  HWND const password = fields_[kPasswordField];
  // A mask of 0 makes the edit control show the text itself.
  SendMessageW(password, EM_SETPASSWORDCHAR, password_shown_ ? 0 : kPasswordMask, 0);
  InvalidateRect(password, nullptr, TRUE);
  SetWindowTextW(show_password_,
                 Wide(password_shown_ ? kHidePasswordCaption : kShowPasswordCaption).c_str());
}

bool TSettingsDialog::Run() {
  ShowWindow(window_.get(), SW_SHOWNORMAL);
  SetForegroundWindow(window_.get());
  SetFocus(fields_[kSettingsFields[0].field]);
  MSG message;
  // The handlers run inside the two calls below, so done_ is tested before waiting again;
  // otherwise a closed dialog would stay until another message came.
  while (!done_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window_.get(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ShowWindow(window_.get(), SW_HIDE);
  return saved_;
}

LRESULT CALLBACK TSettingsDialog::WindowProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* const dialog =
        static_cast<TSettingsDialog*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    dialog->window_.Reset(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
  }
  auto* const dialog = reinterpret_cast<TSettingsDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE has stored the dialog's address.
  if (dialog == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return dialog->HandleMessage(message, wparam, lparam);
}

LRESULT TSettingsDialog::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      // IsDialogMessageW sends these two ids for Enter and Esc as well, so the keys take the same
      // way as the buttons.
      if (id == IDOK) {
        SaveClick();
      } else if (id == IDCANCEL) {
        done_ = true;
      } else if (id == kShowPasswordId) {
        ShowPasswordClick();
      } else if (id >= kFieldIdBase && id < kFieldIdBase + kSettingsFieldCount &&
                 (code == EN_CHANGE || code == CBN_SELCHANGE || code == BN_CLICKED)) {
        Recheck();
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HWND const control = reinterpret_cast<HWND>(lparam);
      const int id = GetDlgCtrlID(control);
      // The range is tested first, because the id becomes an index into refused_. Labels and check
      // boxes send this message too and keep their usual colour.
      const bool refused = (id >= kMessageIdBase && id < kMessageIdBase + kSettingsFieldCount &&
                            refused_[id - kMessageIdBase]) ||
                           (control == outcome_ && outcome_refused_);
      // Called before the text colour is set, as it puts the default colours into the device
      // context and would undo it.
      const LRESULT brush = DefWindowProcW(window_.get(), message, wparam, lparam);
      if (refused) SetTextColor(reinterpret_cast<HDC>(wparam), kRefusedColor);
      return brush;
    }
    case WM_CLOSE:
      // The window is not destroyed here: Run hides it once its loop has ended.
      done_ = true;
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
      window_.Release();
      break;
    default:
      break;
  }
  return DefWindowProcW(window_.get(), message, wparam, lparam);
}
