#include "app/FormRules.h"

#include <utility>

#include "update/SettingsFile.h"

std::optional<std::size_t> DefaultItemToClick(const std::vector<TMenuItemState>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_default && items[i].enabled) return i;
  }
  return std::nullopt;
}

TFormRules::TFormRules(std::optional<std::string> server_argument)
    : server_argument_(std::move(server_argument)) {}

void TFormRules::EnableTimer1() {
  if (!Timer1Enabled()) SetTimer1Enabled(true);
}

void TFormRules::Timer1Timer() {
  SetTimer1Enabled(false);
  try {
    UpdateRun(client_, server_argument_, Log());
  } catch (const SettingsReadError& error) {
    ShowRunError(error.what());
  }
}

void TFormRules::Button1Click() {
  ClearLog();
  EnableTimer1();
}

// The log never keeps the focus: a click into it hands the focus on.
void TFormRules::Memo1Click() { FocusButton1(); }

void TFormRules::RxTrayIconDblClick() { Restore1Click(); }

void TFormRules::FormActivate() {
  if (tray_available_) SetTaskbarButtonShown(false);
}

void TFormRules::doMinimize() {
  // Without a tray the window stays an ordinary minimized one; hidden, it
  // could not be found again.
  if (!tray_available_) return;
  HideIntoTray();
  SetTaskbarButtonShown(false);
}

void TFormRules::Restore1Click() {
  // Asked before the window shows, so that it appears without a taskbar
  // entry, and again after, because a window manager may drop the request
  // while it maps the window.
  if (tray_available_) SetTaskbarButtonShown(false);
  ShowRestoredInFront();
  if (tray_available_) SetTaskbarButtonShown(false);
}

void TFormRules::Exit1Click() { QuitApplication(); }

void TFormRules::TrayIconInput(TTrayInput input) {
  switch (input) {
    case TTrayInput::kLeftDoubleClick:
    case TTrayInput::kActivate:
      if (const auto item = DefaultItemToClick(PopupMenu1Items())) {
        ClickPopupMenu1Item(*item);
      } else {
        RxTrayIconDblClick();
      }
      break;
    case TTrayInput::kRightButtonUp:
      OpenPopupMenu1();
      break;
    case TTrayInput::kLeftClick:
    case TTrayInput::kSecondaryActivate:
      break;
  }
}

void TFormRules::TrayAvailabilityChanged(bool available) {
  if (available == tray_available_) return;
  tray_available_ = available;
  SetTaskbarButtonShown(!available);
  if (!available && HiddenIntoTray()) ShowMinimized();
}
