#include "app/FormRules.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "update/keepcurrent/KeepCurrentText.h"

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

TFormRules::TFormRules(std::string memory_path, TKeepCurrentSession::TClock clock)
    : session_(std::make_shared<TKeepCurrentSession>(std::move(memory_path), std::nullopt,
                                                     std::move(clock))) {}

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
    StartJob(TJob::kFirstCheck);
    return;
  }
  StartJob(TJob::kRequestedRun);
}

void TFormRules::StartJob(TJob job) {
  job_ = job;
  if (job == TJob::kRequestedRun) {
    RunUpdate(session_);
  } else {
    StartCheck(session_);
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

void TFormRules::AutomaticRunStarted() {
  // From here the check is a run, and input waits for its end as for any.
  if (job_ != TJob::kNone) job_ = TJob::kAutomaticRun;
  ClearLog();
}

void TFormRules::JobEnded(const TSessionStep& step) {
  const TJob job = job_;
  job_ = TJob::kNone;
  if (job == TJob::kRequestedRun) {
    RunEnded(step, false);
  } else {
    CheckEnded(step, job == TJob::kFirstCheck);
  }
}

void TFormRules::CheckEnded(const TSessionStep& step, bool first) {
  const bool keep_current_was_on = keep_current_on_;
  keep_current_on_ = session_->On();
  if (!keep_current_on_) {
    if (first) {
      // Without keep-current the first tick runs, as it always did; so does
      // one whose settings file cannot be read: the run reports that.
      StartJob(TJob::kRequestedRun);
      return;
    }
    // The settings no longer ask for it.
    if (keep_current_was_on) SetTrayTip({});
  }
  if (step.decision == TCheckDecision::kAlreadyConfirmed && LogEmpty()) {
    TLogLines log([this](const std::string& line) { AddLogLine(line); });
    WriteBanner(log);
    if (const auto confirmed = session_->ConfirmedText()) log.AddLine(*confirmed);
  }
  if (step.outcome) TellFailure(step, true);
  AfterJob(step);
}

void TFormRules::RunEnded(const TSessionStep& step, bool automatic) {
  if (step.outcome) TellFailure(step, automatic);
  AfterJob(step);
  // The box waits for the user inside a loop of its own: everything the
  // end of the run brings is done before it opens.
  if (step.settings_error) ShowRunError(*step.settings_error);
}

void TFormRules::TellFailure(const TSessionStep& step, bool automatic) {
  if (!keep_current_on_ || step.outcome->no_usable_address) return;
  if (ServiceConfirmedUpdate(*step.outcome)) {
    failure_told_ = false;
  } else if (automatic && HiddenIntoTray() && !failure_told_) {
    // Nobody sees the log of a window in the tray.
    failure_told_ = true;
    ShowFailureNotice("Automatic update failed: " + FailureText(*step.outcome));
  }
}

// What waited for the worker goes now: a click first, which clears the log
// and brings a run a second later; a tick that came meanwhile; then a check.
void TFormRules::AfterJob(const TSessionStep& step) {
  if (step.memory_failure)
    AddLogLine(std::string(1, StatusMarker) + " " + *step.memory_failure + ".");
  if (keep_current_on_) {
    if (addresses_changed_during_job_) session_->AddressesChanged();
    SetTrayTip(session_->StateText());
  }
  addresses_changed_during_job_ = false;
  if (click_after_run_) {
    click_after_run_ = false;
    Button1Click();
  }
  if (tick_after_job_) {
    tick_after_job_ = false;
    Timer1Timer();
  } else if (check_after_job_ && !Timer1Enabled()) {
    check_after_job_ = false;
    if (keep_current_on_) StartJob(TJob::kCheck);
  }
  if (job_ == TJob::kNone) ScheduleCheck();
}

void TFormRules::ScheduleCheck() {
  const std::optional<TSteadyTime> at = session_->NextCheckAt();
  if (!keep_current_on_ || !at) {
    SetCheckTimer(std::nullopt);
    return;
  }
  const TMillis in = std::chrono::ceil<TMillis>(*at - session_->Now().steady);
  SetCheckTimer(std::max(in, TMillis(0)));
}

void TFormRules::AddressesChanged() {
  if (!keep_current_on_) return;
  // The worker holds the session: the change waits for the job's end.
  if (job_ != TJob::kNone) {
    addresses_changed_during_job_ = true;
    return;
  }
  session_->AddressesChanged();
  ScheduleCheck();
}

void TFormRules::CheckTimerTimer() {
  if (!keep_current_on_) return;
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
