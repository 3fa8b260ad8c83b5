// The window's behaviour, whatever toolkit draws it: which handler runs for
// which event, the start timer's rule, the minimize rule and the tray
// icon's default-item rule. Each front end's TfrmKestrune derives from this
// and supplies the few toolkit operations the rules are written in.
#ifndef KESTRUNE_APP_FORMRULES_H_
#define KESTRUNE_APP_FORMRULES_H_

#include <optional>
#include <string>
#include <vector>

#include "update/LogSink.h"
#include "update/UpdateRun.h"

constexpr char kApplicationTitle[] = "Kestrune";
constexpr int kTimer1IntervalMs = 1000;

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

struct TMenuItemState {
  bool is_default = false;
  bool enabled = true;
};

// The item a double click on the tray icon clicks: the first, in menu
// order, that is the default item and enabled; none when there is none.
std::optional<std::size_t> DefaultItemToClick(const std::vector<TMenuItemState>& items);

class TFormRules {
 public:
  explicit TFormRules(std::optional<std::string> server_argument);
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

  void TrayIconInput(TTrayInput input);
  // The front end's tray icon was shown in a tray host, or its host went
  // away. While there is none the window keeps its
  // taskbar entry and minimizes like any other, so that it can always be
  // found again; a window hidden into a tray that has gone comes back
  // minimized.
  void TrayAvailabilityChanged(bool available);

 protected:
  // Starts Timer1 only when it is off: enabling an enabled timer keeps the
  // run due when it was.
  void EnableTimer1();
  bool TrayAvailable() const { return tray_available_; }

  virtual LogSink& Log() = 0;
  virtual void ClearLog() = 0;
  virtual bool Timer1Enabled() const = 0;
  virtual void SetTimer1Enabled(bool enabled) = 0;
  virtual void ShowRunError(const std::string& message) = 0;
  virtual void FocusButton1() = 0;
  virtual std::vector<TMenuItemState> PopupMenu1Items() const = 0;
  virtual void ClickPopupMenu1Item(std::size_t index) = 0;
  virtual void OpenPopupMenu1() = 0;
  virtual void SetTaskbarButtonShown(bool shown) = 0;
  // Takes the window off the screen; only the tray icon leads back.
  virtual void HideIntoTray() = 0;
  virtual bool HiddenIntoTray() const = 0;
  virtual void ShowMinimized() = 0;
  // Shows the window in its normal state, in front of the others.
  virtual void ShowRestoredInFront() = 0;
  virtual void QuitApplication() = 0;

 private:
  TUpdateClient client_;
  const std::optional<std::string> server_argument_;
  bool tray_available_ = false;
};

#endif  // KESTRUNE_APP_FORMRULES_H_
