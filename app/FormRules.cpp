#include "app/FormRules.h"

#include "update/keepcurrent/KeepCurrentRun.h"
#include "update/state/LastUpdate.h"

namespace {

// Collects what a log sink is given into the window's log, through the
// front end.
class TLogLines : public LogSink {
 public:
  explicit TLogLines(std::function<void(const std::string&)> add) : add_(std::move(add)) {}
  void AddLine(const std::string& text) override { add_(text); }

 private:
  std::function<void(const std::string&)> add_;
};

}  // namespace

void TFormRules::EnableTimer1() {
  if (!Timer1Enabled()) SetTimer1Enabled(true);
}

void TFormRules::Timer1Timer() {
  SetTimer1Enabled(false);
  // The timer is off during a run, and only a click turns it on, which
  // waits for the run's end; a tick that comes during a check waits for it.
  if (job_ != TJob::kNone) {
    tick_after_job_ = true;
    return;
  }
  if (first_tick_) {
    first_tick_ = false;
    StartJob(TJob::kCheck);
    return;
  }
  if (keep_current_) keep_current_->UserAskedForUpdate();
  StartJob(TJob::kRequestedRun);
}

void TFormRules::StartJob(TJob job) {
  job_ = job;
  if (job == TJob::kCheck) {
    StartCheck();
  } else {
    RunUpdate();
  }
}

void TFormRules::Button1Click() {
  if (job_ == TJob::kAutomaticRun || job_ == TJob::kRequestedRun) {
    click_after_run_ = true;
    return;
  }
  ClearLog();
  EnableTimer1();
}

void TFormRules::CheckEnded(const std::optional<TCheckFound>& found) {
  job_ = TJob::kNone;
  const bool keep_current_asked = found && found->check_every_seconds;
  if (!keep_current_asked && !keep_current_) {
    // Without keep-current the first tick runs, as it always did; so does
    // one whose settings file cannot be read: the run reports that.
    StartJob(TJob::kRequestedRun);
    return;
  }
  if (!found) {
    keep_current_->Postpone(Now());
  } else if (!keep_current_asked) {
    // The settings no longer ask for it.
    keep_current_.reset();
    SetTrayTip({});
  } else {
    if (!keep_current_) {
      keep_current_.emplace(*found->check_every_seconds, ReadLastUpdate(memory_path_), Now());
    }
    keep_current_->SetCheckEvery(*found->check_every_seconds);
    if (!found->facts) {
      // No usable address: nothing to compare or send until the next check.
      keep_current_->Postpone(Now());
    } else {
      switch (keep_current_->Decide(*found->facts, Now())) {
        case TCheckDecision::kSend:
          ClearLog();
          StartJob(TJob::kAutomaticRun);
          return;
        case TCheckDecision::kAlreadyConfirmed:
          if (LogEmpty()) {
            TLogLines log([this](const std::string& line) { AddLogLine(line); });
            WriteBanner(log);
            log.AddLine(ConfirmedLine(*keep_current_->Remembered()));
          }
          break;
        case TCheckDecision::kPaused:
        case TCheckDecision::kBackingOff:
          break;
      }
    }
    ShowKeepCurrentState();
  }
  JobEnded();
}

void TFormRules::RunEnded(const TRunEnd& end) {
  const bool automatic = job_ == TJob::kAutomaticRun;
  job_ = TJob::kNone;
  if (end.error) ShowRunError(*end.error);
  if (keep_current_ && end.outcome && !end.outcome->no_usable_address) {
    const bool was_paused = keep_current_->Paused();
    if (keep_current_->RunEnded(*end.outcome, Now()) && !memory_path_.empty()) {
      WriteLastUpdate(memory_path_, *keep_current_->Remembered());
    }
    if (keep_current_->Paused() && !was_paused) AddLogLine(PausedLine(*keep_current_));
    if (ServiceConfirmedUpdate(*end.outcome)) {
      failure_told_ = false;
    } else if (automatic && HiddenIntoTray() && !failure_told_) {
      // Nobody sees the log of a window in the tray.
      failure_told_ = true;
      ShowFailureNotice("Automatic update failed: " + FailureText(*end.outcome));
    }
    ShowKeepCurrentState();
  }
  JobEnded();
}

// What waited for the worker goes now: a click first, which clears the log
// and brings a run a second later; a tick that came meanwhile; then a check.
void TFormRules::JobEnded() {
  if (click_after_run_) {
    click_after_run_ = false;
    Button1Click();
  }
  if (tick_after_job_) {
    tick_after_job_ = false;
    Timer1Timer();
  } else if (check_after_job_ && !Timer1Enabled()) {
    check_after_job_ = false;
    StartJob(TJob::kCheck);
  }
  if (job_ == TJob::kNone) ScheduleCheck();
}

void TFormRules::ScheduleCheck() {
  SetCheckTimer(keep_current_ ? std::optional<TMillis>(keep_current_->NextCheckAt())
                              : std::nullopt);
}

void TFormRules::ShowKeepCurrentState() { SetTrayTip(KeepCurrentState(*keep_current_)); }

void TFormRules::AddressesChanged() {
  if (!keep_current_) return;
  keep_current_->AddressesChanged(Now());
  if (job_ == TJob::kNone) ScheduleCheck();
}

void TFormRules::CheckTimerTimer() {
  if (!keep_current_) return;
  if (job_ != TJob::kNone || Timer1Enabled()) {
    // A run is due or going on anyway; the check follows it.
    check_after_job_ = true;
    return;
  }
  StartJob(TJob::kCheck);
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
  if (available && started_in_tray_ && Minimized()) doMinimize();
}

void TFormRules::StartInTray() {
  started_in_tray_ = true;
  if (tray_available_) {
    doMinimize();
  } else {
    ShowMinimized();
  }
}
