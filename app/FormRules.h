// The window's behaviour, whatever toolkit draws it: which handler runs for
// which event, the start timer's rule, the minimize rule and the tray
// icon's default-item rule. The rules own the worker that makes the update
// runs, the watch on the machine's addresses, what the timers are set to
// and whether the log holds lines; each front end's TfrmKestrune derives
// from this, tells the rules what the user and the system did, and carries
// out the few toolkit operations the rules are written in.
#ifndef KESTRUNE_APP_FORMRULES_H_
#define KESTRUNE_APP_FORMRULES_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/FormDesign.h"
#include "app/RunWorker.h"
#include "net/AddressWatch.h"
#include "update/keepcurrent/KeepCurrentSession.h"

// What the user did to the tray icon, in the terms of both kinds of tray:
// mouse events where the program draws into the tray itself, and the
// activations a StatusNotifierItem host sends for its own clicks.
enum class TTrayInput {
  kLeftClick,
  kLeftDoubleClick,
  kRightButtonUp,
  kActivate,
  kSecondaryActivate,
};

// The states the window is in, and that the rules put it into.
enum class TWindowState {
  // Off the screen; only the tray icon leads back.
  kHiddenIntoTray,
  kMinimized,
  // Shown in its normal state; put into it, the window comes in front of
  // the others.
  kNormal,
};

// The timers the rules set: the start timer, which brings the run a second
// after the window is built and after "Update Now", and keep-current's
// next check.
enum class TFormTimer { kStart, kCheck };

// The tray icon's whole tip: the application's title, and below it `state`
// when that is not empty.
std::string TrayTipText(const std::string& state);

class TFormRules : private TRunMailbox {
 public:
  // Makes the worker the rules hand their jobs to, posting to `mailbox`.
  using TWorkerMaker = std::function<std::unique_ptr<TJobRunner>(TRunMailbox& mailbox)>;

  // The program's window: its runs go to `server_argument`, the program's
  // first argument, when it was given one, and what the service confirms is
  // kept in the user's memory file.
  explicit TFormRules(std::optional<std::string> server_argument);
  // The same with its parts chosen: the worker, the file at `memory_path`
  // (none when empty), and keep-current's clock.
  TFormRules(const TWorkerMaker& make_worker, std::string memory_path,
             TKeepCurrentSession::TClock clock);
  ~TFormRules() override;
  TFormRules(const TFormRules&) = delete;
  TFormRules& operator=(const TFormRules&) = delete;

  // What the user and the system did; each on the user-interface thread.
  // The time SetFormTimer asked for has come.
  void TimerElapsed(TFormTimer which);
  void UpdateNowClicked();
  void LogClicked();
  void WindowActivated();
  // The window manager has minimized the window. The rules act once that
  // event is through: hiding the window in the middle of it would confuse
  // the window manager's bookkeeping, and by then the user may have
  // restored it again.
  void WindowMinimized();
  void RestoreChosen();
  void ExitChosen();
  // The handle WatchAddressChanges named has signalled.
  void AddressWatchSignalled();
  void TrayIconInput(TTrayInput input);
  // The front end's tray icon was shown in a tray host, or its host went
  // away. While there is none the window keeps its taskbar entry and
  // minimizes like any other, so that it can always be found again; a
  // window hidden into a tray that has gone comes back minimized.
  void TrayAvailabilityChanged(bool available);
  // A start at login: instead of showing, the window goes into the tray
  // where one shows the icon, else it starts minimized; a tray that appears
  // while it still is takes it in.
  void StartInTray();

  bool RunInProgress() const { return job_ != TJob::kNone; }
  // A run is due when the start timer elapses.
  bool StartTimerRunning() const { return start_timer_running_; }

 protected:
  // The front end calls this last in its constructor: the start timer
  // starts, and the machine's addresses are watched.
  void WindowBuilt();
  // The front end calls this in its destructor, once what must go even
  // when the process ends here has gone (a tray icon the shell would keep):
  // from here nothing of the worker reaches the front end, and a run still
  // waiting for its server ends the process at once.
  void WindowGoing();
  // The system says that an address of this machine came or went.
  void AddressesChanged();

  // Runs `task` on the user-interface thread once the events before it are
  // through, in the order posted. Called from any thread.
  virtual void PostToUserInterface(std::function<void()> task) = 0;
  // Calls AddressWatchSignalled each time `handle` signals.
  virtual void WatchAddressChanges(TWaitHandle handle) = 0;
  // The log view; the rules write it through Log and ClearLogLines only,
  // which keep whether it holds lines.
  virtual void AddLogLine(const std::string& line) = 0;
  virtual void ClearLog() = 0;
  // Calls TimerElapsed(which) once, `in` from now, which is never more than
  // the longest wait a toolkit's timer takes; setting a set timer starts it
  // afresh, and none stops it.
  virtual void SetFormTimer(TFormTimer which, std::optional<TMillis> in) = 0;
  // The keep-current state the tray icon's tip shows below the title; see
  // TrayTipText.
  virtual void SetTrayTip(const std::string& state) = 0;
  // Tells the user, outside the window, that an automatic update failed.
  virtual void ShowFailureNotice(const std::string& text) = 0;
  // The modal error box.
  virtual void ShowRunError(const std::string& message) = 0;
  virtual void FocusUpdateNow() = 0;
  virtual void OpenTrayMenu() = 0;
  virtual void SetTaskbarButtonShown(bool shown) = 0;
  virtual void ShowWindowAs(TWindowState state) = 0;
  // A hidden window counts as hidden also when it was minimized before.
  virtual TWindowState WindowShownAs() const = 0;
  virtual void QuitApplication() = 0;

 private:
  // A check becomes an automatic run when it sends; the first tick's check
  // runs anyway when the settings do not ask for keep-current.
  enum class TJob { kNone, kFirstCheck, kCheck, kAutomaticRun, kRequestedRun };

  // The worker's messages, on its thread: each goes on to the
  // user-interface thread.
  void PostLine(std::string line) override;
  void PostAutomaticRunStarted() override;
  void PostJobEnded(TSessionStep step) override;

  void Log(const std::string& line);
  void ClearLogLines();
  // Starts the start timer only when it is off: enabling an enabled timer
  // keeps the run due when it was.
  void EnableStartTimer();
  void StopStartTimer();
  void StartTimerElapsed();
  void CheckTimerElapsed();
  void StartJob(TJob job);
  // The check on the worker is about to send: its run's lines follow.
  void AutomaticRunStarted();
  // The worker's job is over; the session is the rules' own again.
  void JobEnded(const TSessionStep& step);
  void CheckEnded(const TSessionStep& step, bool first);
  void RunEnded(const TSessionStep& step, bool automatic);
  // A failed automatic update is told outside the window once.
  void TellFailure(const TSessionStep& step, bool automatic);
  // What the end of any job brings: the memory file's trouble told, the
  // tip, and what waited for the worker.
  void AfterJob(const TSessionStep& step);
  void ScheduleCheck();
  // Into the tray, where there is one.
  void Minimizing();
  void MinimizeSettled();

  // Shared with the worker's thread, which may still hold it while the
  // window goes.
  const std::shared_ptr<TKeepCurrentSession> session_;
  TAddressWatch address_watch_;
  // The log is read-only: only the rules write it.
  bool log_empty_ = true;
  bool start_timer_running_ = false;
  bool tray_available_ = false;
  bool started_in_tray_ = false;
  // What the worker does now: one thing at a time.
  TJob job_ = TJob::kNone;
  // The start timer's first tick checks (and, without keep-current, runs
  // as ever); the ticks that "Update Now" brings always send.
  bool first_tick_ = true;
  // "Update Now" was clicked while a run was in progress: the click takes
  // effect when the run ends, once however often it came.
  bool click_after_run_ = false;
  // A tick or a check came due while the worker was busy.
  bool tick_after_job_ = false;
  bool check_after_job_ = false;
  // What the session said at the last check: the settings ask for
  // keep-current. Read from here, since the worker may hold the session.
  bool keep_current_on_ = false;
  // An address came or went while the worker held the session.
  bool addresses_changed_during_job_ = false;
  // A failed automatic update was told outside the window; until one is
  // confirmed, further failures are not.
  bool failure_told_ = false;
  // Last, so that it goes first: its thread is joined before the session
  // and the watch go.
  const std::unique_ptr<TJobRunner> worker_;
};

#endif  // KESTRUNE_APP_FORMRULES_H_
