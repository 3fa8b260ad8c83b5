#include "app/FormRules.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "update/keepcurrent/KeepCurrentText.h"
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

// The longest wait either toolkit's timer takes: Qt's counts milliseconds
// in an int, Windows' as far as USER_TIMER_MAXIMUM, the same.
constexpr TMillis kLongestTimerWait(std::numeric_limits<std::int32_t>::max());

}  // namespace

std::string TrayTipText(const std::string& state) {
  return state.empty() ? kApplicationTitle : kApplicationTitle + ("\n" + state);
}

TFormRules::TFormRules(std::optional<std::string> server_argument)
    : TFormRules(
          [&server_argument](TRunMailbox& mailbox) {
            return std::make_unique<TRunWorker>(mailbox, std::move(server_argument));
          },
          LastUpdatePath(), ReadClocks) {}

TFormRules::TFormRules(const TWorkerMaker& make_worker, std::string memory_path,
                       TKeepCurrentSession::TClock clock)
    : session_(std::make_shared<TKeepCurrentSession>(std::move(memory_path), std::nullopt,
                                                     std::move(clock))),
      worker_(make_worker(*this)) {}

TFormRules::~TFormRules() = default;

void TFormRules::WindowBuilt() {
  EnableStartTimer();
  if (address_watch_.Watching()) WatchAddressChanges(address_watch_.WaitHandle());
}

void TFormRules::WindowGoing() { worker_->CloseAbandoningAnyRun(); }

void TFormRules::PostLine(std::string line) {
  PostToUserInterface([this, line = std::move(line)] { Log(line); });
}

void TFormRules::PostAutomaticRunStarted() {
  PostToUserInterface([this] { AutomaticRunStarted(); });
}

void TFormRules::PostJobEnded(TSessionStep step) {
  PostToUserInterface([this, step = std::move(step)] { JobEnded(step); });
}

void TFormRules::Log(const std::string& line) {
  log_empty_ = false;
  AddLogLine(line);
}

void TFormRules::ClearLogLines() {
  log_empty_ = true;
  ClearLog();
}

void TFormRules::EnableStartTimer() {
  if (start_timer_running_) return;
  start_timer_running_ = true;
  SetFormTimer(TFormTimer::kStart, TMillis(kTimer1IntervalMs));
}

void TFormRules::StopStartTimer() {
  if (!start_timer_running_) return;
  start_timer_running_ = false;
  SetFormTimer(TFormTimer::kStart, std::nullopt);
}

void TFormRules::TimerElapsed(TFormTimer which) {
  switch (which) {
    case TFormTimer::kStart:
      // A timer goes off once.
      start_timer_running_ = false;
      StartTimerElapsed();
      break;
    case TFormTimer::kCheck:
      CheckTimerElapsed();
      break;
  }
}

void TFormRules::StartTimerElapsed() {
  // A tick that waited for a check stops what a click meanwhile started:
  // the run it brings is the one the click asked for.
  StopStartTimer();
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
    worker_->StartRun(session_);
  } else {
    worker_->StartCheck(session_);
  }
}

void TFormRules::UpdateNowClicked() {
  if (job_ == TJob::kAutomaticRun || job_ == TJob::kRequestedRun) {
    click_after_run_ = true;
    return;
  }
  ClearLogLines();
  EnableStartTimer();
}

void TFormRules::AutomaticRunStarted() {
  // From here the check is a run, and input waits for its end as for any.
  if (job_ != TJob::kNone) job_ = TJob::kAutomaticRun;
  ClearLogLines();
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
  if (step.decision == TCheckDecision::kAlreadyConfirmed && log_empty_) {
    TLogLines log([this](const std::string& line) { Log(line); });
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
  } else if (automatic && WindowShownAs() == TWindowState::kHiddenIntoTray && !failure_told_) {
    // Nobody sees the log of a window in the tray.
    failure_told_ = true;
    ShowFailureNotice("Automatic update failed: " + FailureText(*step.outcome));
  }
}

// What waited for the worker goes now: a click first, which clears the log
// and brings a run a second later; a tick that came meanwhile; then a check.
void TFormRules::AfterJob(const TSessionStep& step) {
  if (step.memory_failure) Log(std::string(1, StatusMarker) + " " + *step.memory_failure + ".");
  if (keep_current_on_) {
    if (addresses_changed_during_job_) session_->AddressesChanged();
    SetTrayTip(session_->StateText());
  }
  addresses_changed_during_job_ = false;
  if (click_after_run_) {
    click_after_run_ = false;
    UpdateNowClicked();
  }
  if (tick_after_job_) {
    tick_after_job_ = false;
    StartTimerElapsed();
  } else if (check_after_job_ && !start_timer_running_) {
    check_after_job_ = false;
    if (keep_current_on_) StartJob(TJob::kCheck);
  }
  if (job_ == TJob::kNone) ScheduleCheck();
}

void TFormRules::ScheduleCheck() {
  const std::optional<TSteadyTime> at = session_->NextCheckAt();
  if (!keep_current_on_ || !at) {
    SetFormTimer(TFormTimer::kCheck, std::nullopt);
    return;
  }
  const TMillis in = std::chrono::ceil<TMillis>(*at - session_->Now().steady);
  // A longer wait is cut: the check comes early then, which finds the
  // address as a due one would.
  SetFormTimer(TFormTimer::kCheck, std::clamp(in, TMillis(0), kLongestTimerWait));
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

void TFormRules::AddressWatchSignalled() {
  if (address_watch_.TakeChanges()) AddressesChanged();
}

void TFormRules::CheckTimerElapsed() {
  if (!keep_current_on_) return;
  if (job_ != TJob::kNone || start_timer_running_) {
    // A run is due or going on anyway; the check follows it.
    check_after_job_ = true;
    return;
  }
  StartJob(TJob::kCheck);
}

// The log never keeps the focus: a click into it hands the focus on.
void TFormRules::LogClicked() { FocusUpdateNow(); }

void TFormRules::WindowActivated() {
  if (tray_available_) SetTaskbarButtonShown(false);
}

void TFormRules::Minimizing() {
  // Without a tray the window stays an ordinary minimized one; hidden, it
  // could not be found again.
  if (!tray_available_) return;
  ShowWindowAs(TWindowState::kHiddenIntoTray);
  SetTaskbarButtonShown(false);
}

void TFormRules::WindowMinimized() {
  PostToUserInterface([this] { MinimizeSettled(); });
}

void TFormRules::MinimizeSettled() {
  if (WindowShownAs() == TWindowState::kMinimized) Minimizing();
}

void TFormRules::RestoreChosen() {
  // Asked before the window shows, so that it appears without a taskbar
  // entry.
  if (tray_available_) SetTaskbarButtonShown(false);
  ShowWindowAs(TWindowState::kNormal);
}

void TFormRules::ExitChosen() { QuitApplication(); }

void TFormRules::TrayIconInput(TTrayInput input) {
  switch (input) {
    case TTrayInput::kLeftDoubleClick:
    case TTrayInput::kActivate:
      // The tray menu's default item is "Restore", which nothing disables;
      // a double click without a default item would restore as well.
      RestoreChosen();
      break;
    case TTrayInput::kRightButtonUp:
      OpenTrayMenu();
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
  const TWindowState shown = WindowShownAs();
  if (!available && shown == TWindowState::kHiddenIntoTray) ShowWindowAs(TWindowState::kMinimized);
  if (available && started_in_tray_ && shown == TWindowState::kMinimized) Minimizing();
}

void TFormRules::StartInTray() {
  started_in_tray_ = true;
  if (tray_available_) {
    Minimizing();
  } else {
    ShowWindowAs(TWindowState::kMinimized);
  }
}
