// The window's behaviour, whatever toolkit draws it: which handler runs for
// which event, the start timer's rule, the minimize rule and the tray
// icon's default-item rule. Each front end's TfrmKestrune derives from this
// and supplies the few toolkit operations the rules are written in, the
// update run among them.
#ifndef KESTRUNE_APP_FORMRULES_H_
#define KESTRUNE_APP_FORMRULES_H_

#include <memory>
#include <optional>
#include <string>

#include "app/FormDesign.h"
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

class TFormRules {
 public:
  // What the service confirms is kept in the file at `memory_path` (none
  // when empty); `clock` is keep-current's.
  explicit TFormRules(std::string memory_path = {}, TKeepCurrentSession::TClock clock = ReadClocks);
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

  // The run that RunUpdate started, or the check that StartCheck started,
  // is over; the session is the rules' own again.
  void JobEnded(const TSessionStep& step);
  // The check on the worker is about to send: its run's lines follow.
  void AutomaticRunStarted();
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
  bool RunInProgress() const { return job_ != TJob::kNone; }

  // Hand `session` to the worker for one job: RunUpdate for the run the
  // user asked for (session->RequestedRun), StartCheck for a check
  // (session->Check, whose run, when it makes one, clears the log first).
  // The worker writes the lines into the log as they come and calls
  // JobEnded, on the user-interface thread, when it is over; until then
  // the session is the worker's alone.
  virtual void RunUpdate(std::shared_ptr<TKeepCurrentSession> session) = 0;
  virtual void StartCheck(std::shared_ptr<TKeepCurrentSession> session) = 0;
  // Calls CheckTimerTimer once, `in` from now; none stops it.
  virtual void SetCheckTimer(std::optional<TMillis> in) = 0;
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
  // A check becomes an automatic run when it sends; the first tick's check
  // runs anyway when the settings do not ask for keep-current.
  enum class TJob { kNone, kFirstCheck, kCheck, kAutomaticRun, kRequestedRun };

  void StartJob(TJob job);
  void CheckEnded(const TSessionStep& step, bool first);
  void RunEnded(const TSessionStep& step, bool automatic);
  // A failed automatic update is told outside the window once.
  void TellFailure(const TSessionStep& step, bool automatic);
  // What the end of any job brings: the memory file's trouble told, the
  // tip, and what waited for the worker.
  void AfterJob(const TSessionStep& step);
  void ScheduleCheck();

  // Shared with the worker's thread, which may still hold it while the
  // window goes.
  const std::shared_ptr<TKeepCurrentSession> session_;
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
};

#endif  // KESTRUNE_APP_FORMRULES_H_
