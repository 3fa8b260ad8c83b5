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
  TFormRules() = default;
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

  // The run that RunUpdate started is over; `error` holds the message of
  // the one error that stops a run early.
  void RunEnded(const std::optional<std::string>& error);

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
  bool RunInProgress() const { return run_in_progress_; }

  // Starts one update run that writes into the log as it goes and calls
  // RunEnded, on the user-interface thread, when it is over.
  virtual void RunUpdate() = 0;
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
  bool tray_available_ = false;
  bool run_in_progress_ = false;
  // "Update Now" was clicked while a run was in progress: the click takes
  // effect when the run ends, once however often it came.
  bool click_after_run_ = false;
};

#endif  // KESTRUNE_APP_FORMRULES_H_
