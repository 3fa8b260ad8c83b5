// The window's behaviour without a toolkit: a front end that records what
// the rules ask of it, the run included, which it only notes as started.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/FormRules.h"

namespace {

class RecordingForm : public TFormRules {
 public:
  std::vector<std::string> calls;
  bool default_item_enabled = true;
  bool timer = false;
  bool hidden = false;
  bool minimized = false;

  using TFormRules::EnableTimer1;
  using TFormRules::RunInProgress;

 protected:
  void RunUpdate() override { calls.push_back(timer ? "run, timer on" : "run"); }
  void ClearLog() override { calls.push_back("clear log"); }
  bool Timer1Enabled() const override { return timer; }
  void SetTimer1Enabled(bool enabled) override {
    timer = enabled;
    calls.push_back(enabled ? "timer on" : "timer off");
  }
  void ShowRunError(const std::string& message) override { calls.push_back("error " + message); }
  void FocusButton1() override { calls.push_back("focus button"); }
  bool ClickPopupMenu1DefaultItem() override {
    if (!default_item_enabled) return false;
    calls.push_back("click default item");
    return true;
  }
  void OpenPopupMenu1() override { calls.push_back("open menu"); }
  void SetTaskbarButtonShown(bool shown) override {
    calls.push_back(shown ? "taskbar shown" : "taskbar hidden");
  }
  void HideIntoTray() override {
    hidden = true;
    calls.push_back("hide");
  }
  bool HiddenIntoTray() const override { return hidden; }
  bool Minimized() const override { return minimized; }
  void ShowMinimized() override {
    hidden = false;
    calls.push_back("show minimized");
  }
  void ShowRestoredInFront() override {
    hidden = false;
    minimized = false;
    calls.push_back("show restored");
  }
  void QuitApplication() override { calls.push_back("quit"); }
};

using Calls = std::vector<std::string>;

TEST(FormRulesTest, TrayInputsRunTheirHandlers) {
  struct Case {
    const char* name;
    TTrayInput input;
    bool default_item_enabled;
    Calls expected;
  };
  const Case cases[] = {
      {"left click", TTrayInput::kLeftClick, true, {}},
      {"double click", TTrayInput::kLeftDoubleClick, true, {"click default item"}},
      {"activate", TTrayInput::kActivate, true, {"click default item"}},
      {"double click, no enabled default", TTrayInput::kLeftDoubleClick, false, {"show restored"}},
      {"activate, no enabled default", TTrayInput::kActivate, false, {"show restored"}},
      {"right button", TTrayInput::kRightButtonUp, true, {"open menu"}},
      {"secondary activate", TTrayInput::kSecondaryActivate, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form;
    form.default_item_enabled = c.default_item_enabled;
    form.TrayIconInput(c.input);
    EXPECT_EQ(form.calls, c.expected);
  }
}

TEST(FormRulesTest, EnablingAnEnabledTimerLeavesIt) {
  RecordingForm form;
  form.Button1Click();
  form.Button1Click();
  EXPECT_EQ(form.calls, (Calls{"clear log", "timer on", "clear log"}));
}

TEST(FormRulesTest, TimerTickStopsTheTimerBeforeTheRun) {
  RecordingForm form;
  form.EnableTimer1();
  form.calls.clear();
  form.Timer1Timer();
  EXPECT_EQ(form.calls, (Calls{"timer off", "run"}));
  EXPECT_TRUE(form.RunInProgress());
}

// Clicks during a run wait for its end, and however many came they give
// one cleared log and one run, due a full interval after the end.
TEST(FormRulesTest, InputDuringARunKeepsTheDesignsOrder) {
  struct Case {
    const char* name;
    int clicks_during_run;
    std::optional<std::string> error;
    Calls at_end;
  };
  const Case cases[] = {
      {"no click", 0, std::nullopt, {}},
      {"one click", 1, std::nullopt, {"clear log", "timer on"}},
      {"three clicks", 3, std::nullopt, {"clear log", "timer on"}},
      {"read error, no click", 0, "Cannot read", {"error Cannot read"}},
      {"read error, then the click",
       2,
       "Cannot read",
       {"error Cannot read", "clear log", "timer on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form;
    form.Timer1Timer();
    form.calls.clear();
    for (int i = 0; i < c.clicks_during_run; ++i) form.Button1Click();
    EXPECT_EQ(form.calls, Calls{});
    form.RunEnded(c.error);
    EXPECT_EQ(form.calls, c.at_end);
    EXPECT_FALSE(form.RunInProgress());

    // Once the run is over, a click acts at once again, and the next run
    // follows the earlier ones' rules.
    form.calls.clear();
    form.Button1Click();
    EXPECT_EQ(form.calls.front(), "clear log");
  }
}

TEST(FormRulesTest, ATickQueuedDuringARunStartsNoSecondRun) {
  RecordingForm form;
  form.Timer1Timer();
  form.calls.clear();
  form.Timer1Timer();
  EXPECT_EQ(form.calls, Calls{"timer off"});
}

TEST(FormRulesTest, MinimizeHidesIntoTheTrayOnlyWhileThereIsOne) {
  RecordingForm form;
  form.minimized = true;
  form.MinimizeSettled();
  form.FormActivate();
  EXPECT_EQ(form.calls, Calls{});

  form.TrayAvailabilityChanged(true);
  form.MinimizeSettled();
  form.TrayAvailabilityChanged(false);
  EXPECT_EQ(form.calls,
            (Calls{"taskbar hidden", "hide", "taskbar hidden", "taskbar shown", "show minimized"}));
}

TEST(FormRulesTest, AMinimizeUndoneBeforeItSettledHidesNothing) {
  RecordingForm form;
  form.TrayAvailabilityChanged(true);
  form.calls.clear();
  form.minimized = false;
  form.MinimizeSettled();
  EXPECT_EQ(form.calls, Calls{});
}

TEST(FormRulesTest, RestoreKeepsTheTaskbarEntryOutWhileATrayExists) {
  struct Case {
    const char* name;
    bool tray;
    Calls expected;
  };
  const Case cases[] = {
      {"tray", true, {"taskbar hidden", "show restored"}},
      {"no tray", false, {"show restored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form;
    form.TrayAvailabilityChanged(c.tray);
    form.calls.clear();
    form.Restore1Click();
    EXPECT_EQ(form.calls, c.expected);
  }
}

}  // namespace
