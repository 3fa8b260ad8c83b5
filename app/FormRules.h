// The window's behaviour, whatever toolkit draws it: which handler runs for
// which event, the start timer's rule, the minimize rule and the tray
// icon's default-item rule. Each front end's TfrmKestrune derives from this
// and supplies the few toolkit operations the rules are written in, the
// update run among them.
#ifndef KESTRUNE_APP_FORMRULES_H_
#define KESTRUNE_APP_FORMRULES_H_

#include <optional>
#include <string>

#include "app/FormDesign.h"
#include "update/keepcurrent/KeepCurrent.h"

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

// What a check found on the worker: the update a run would send (none when
// there was no usable address), and the seconds between checks the settings
// ask for (none: keep-current is off).
struct TCheckFound {
  std::optional<TCheckFacts> facts;
  std::optional<std::int64_t> check_every_seconds;
};

// How a run on the worker ended: its outcome, or the message of the one
// error that stops a run early.
struct TRunEnd {
  std::optional<TRunOutcome> outcome;
  std::optional<std::string> error;
};

class TFormRules {
 public:
  // What the service confirms is kept in the file at `memory_path` (none
  // when empty).
  explicit TFormRules(std::string memory_path = {}) : memory_path_(std::move(memory_path)) {}
  virtual ~TFormRules() = default;
  TFormRules(const TFormRules&) = delete;
  TFormRules& operator=(const TFormRules&) = delete;

  void Timer1Timer();
  void Button1Click();
  void Memo1Click();
  void RxTrayIconDblClick();
  void FormActivate();
  void doMinimize();
  void Restore1Click();
  void Exit1Click();

  // The run that RunUpdate started is over.
  void RunEnded(const TRunEnd& end);
  // The check that StartCheck started is over; none when the settings file
  // could not be read.
  void CheckEnded(const std::optional<TCheckFound>& found);
  // The system says that an address of this machine came or went.
  void AddressesChanged();
  // The time SetCheckTimer asked for has come.
  void CheckTimerTimer();

  // A start at login: instead of showing, the window goes into the tray
  // where one shows the icon, else it starts minimized; a tray that appears
  // while it still is takes it in.
  void StartInTray();

  void TrayIconInput(TTrayInput input);
  // The front end's tray icon was shown in a tray host, or its host went
  // away. While there is none the window keeps its taskbar entry and
  // minimizes like any other, so that it can always be found again; a
  // window hidden into a tray that has gone comes back minimized.
  void TrayAvailabilityChanged(bool available);
  // The window manager has minimized the window. The front end calls this
  // once that event is through: hiding the window in the middle of it would
  // confuse the window manager's bookkeeping, and by then the user may have
  // restored it again.
  void MinimizeSettled();

 protected:
  // Starts Timer1 only when it is off: enabling an enabled timer keeps the
  // run due when it was.
  void EnableTimer1();
  bool TrayAvailable() const { return tray_available_; }
  bool RunInProgress() const { return job_ != TJob::kNone; }
  const std::optional<TKeepCurrent>& KeepCurrent() const { return keep_current_; }

  // Starts one update run that writes into the log as it goes and calls
  // RunEnded, on the user-interface thread, when it is over.
  virtual void RunUpdate() = 0;
  // Starts finding what a run would report, without writing to the log;
  // calls CheckEnded, on the user-interface thread, when it is done.
  virtual void StartCheck() = 0;
  // Calls CheckTimerTimer once at `at`; none stops it.
  virtual void SetCheckTimer(std::optional<TMillis> at) = 0;
  virtual TMillis Now() const = 0;
  virtual bool LogEmpty() const = 0;
  virtual void AddLogLine(const std::string& line) = 0;
  // The tray icon's tip: the application's title, and below it `state`
  // when that is not empty.
  virtual void SetTrayTip(const std::string& state) = 0;
  // Tells the user, outside the window, that an automatic update failed.
  virtual void ShowFailureNotice(const std::string& text) = 0;
  virtual void ClearLog() = 0;
  virtual bool Timer1Enabled() const = 0;
  virtual void SetTimer1Enabled(bool enabled) = 0;
  virtual void ShowRunError(const std::string& message) = 0;
  virtual void FocusButton1() = 0;
  // Clicks the tray menu's default item when it has one that is enabled;
  // false when it has none.
  virtual bool ClickPopupMenu1DefaultItem() = 0;
  virtual void OpenPopupMenu1() = 0;
  virtual void SetTaskbarButtonShown(bool shown) = 0;
  // Takes the window off the screen; only the tray icon leads back.
  virtual void HideIntoTray() = 0;
  virtual bool HiddenIntoTray() const = 0;
  virtual bool Minimized() const = 0;
  virtual void ShowMinimized() = 0;
  // Shows the window in its normal state, in front of the others.
  virtual void ShowRestoredInFront() = 0;
  virtual void QuitApplication() = 0;

 private:
  enum class TJob { kNone, kCheck, kAutomaticRun, kRequestedRun };

  void StartJob(TJob job);
  void JobEnded();
  void ScheduleCheck();
  void ShowKeepCurrentState();

  const std::string memory_path_;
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
  // Engaged once the settings ask for keep-current.
  std::optional<TKeepCurrent> keep_current_;
  // A failed automatic update was told outside the window; until one is
  // confirmed, further failures are not.
  bool failure_told_ = false;
};

#endif  // KESTRUNE_APP_FORMRULES_H_
