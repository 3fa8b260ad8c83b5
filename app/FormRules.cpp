#include "app/FormRules.h"

void TFormRules::EnableTimer1() {
  if (!Timer1Enabled()) SetTimer1Enabled(true);
}

void TFormRules::Timer1Timer() {
  SetTimer1Enabled(false);
  // The timer is off during a run, and only a click turns it on, which
  // waits for the run's end; a tick now would be one the toolkit had queued.
  if (run_in_progress_) return;
  run_in_progress_ = true;
  RunUpdate();
}

void TFormRules::Button1Click() {
  if (run_in_progress_) {
    click_after_run_ = true;
    return;
  }
  ClearLog();
  EnableTimer1();
}

void TFormRules::RunEnded(const std::optional<std::string>& error) {
  run_in_progress_ = false;
  if (error) ShowRunError(*error);
  if (click_after_run_) {
    click_after_run_ = false;
    Button1Click();
  }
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

void TFormRules::MinimizeSettled() {
  if (Minimized()) doMinimize();
}

void TFormRules::Restore1Click() {
  // Asked before the window shows, so that it appears without a taskbar
  // entry.
  if (tray_available_) SetTaskbarButtonShown(false);
  ShowRestoredInFront();
}

void TFormRules::Exit1Click() { QuitApplication(); }

void TFormRules::TrayIconInput(TTrayInput input) {
  switch (input) {
    case TTrayInput::kLeftDoubleClick:
    case TTrayInput::kActivate:
      if (!ClickPopupMenu1DefaultItem()) RxTrayIconDblClick();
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
