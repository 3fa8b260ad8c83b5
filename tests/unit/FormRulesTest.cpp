// The window's behaviour without a toolkit: a front end that records what
// the rules ask of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FormRules.h"

namespace {

class RecordingForm : public TFormRules {
 public:
  RecordingForm() : TFormRules(std::string("127.0.0.1:1")) {}

  std::vector<std::string> calls;
  std::vector<TMenuItemState> menu = {{true, true}, {false, true}};
  bool timer = false;
  bool hidden = false;

  using TFormRules::EnableTimer1;

 protected:
  struct NoLog : LogSink {
    void AddLine(const std::string&) override {}
  } log_;
  LogSink& Log() override { return log_; }
  void ClearLog() override { calls.push_back("clear log"); }
  bool Timer1Enabled() const override { return timer; }
  void SetTimer1Enabled(bool enabled) override {
    timer = enabled;
    calls.push_back(enabled ? "timer on" : "timer off");
  }
  void ShowRunError(const std::string&) override { calls.push_back("error"); }
  void FocusButton1() override { calls.push_back("focus button"); }
  std::vector<TMenuItemState> PopupMenu1Items() const override { return menu; }
  void ClickPopupMenu1Item(std::size_t index) override {
    calls.push_back("click item " + std::to_string(index));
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
  void ShowMinimized() override {
    hidden = false;
    calls.push_back("show minimized");
  }
  void ShowRestoredInFront() override {
    hidden = false;
    calls.push_back("show restored");
  }
  void QuitApplication() override { calls.push_back("quit"); }
};

using Calls = std::vector<std::string>;

TEST(FormRulesTest, DefaultItemIsTheFirstEnabledDefaultInMenuOrder) {
  struct Case {
    const char* name;
    std::vector<TMenuItemState> items;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"restore is default", {{true, true}, {false, true}}, 0},
      {"default disabled", {{true, false}, {false, true}}, std::nullopt},
      {"no default", {{false, true}, {false, true}}, std::nullopt},
      {"second of two defaults", {{true, false}, {true, true}}, 1},
      {"empty menu", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultItemToClick(c.items), c.expected);
  }
}

TEST(FormRulesTest, TrayInputsRunTheirHandlers) {
  struct Case {
    const char* name;
    TTrayInput input;
    std::vector<TMenuItemState> menu;
    Calls expected;
  };
  const std::vector<TMenuItemState> restore_default = {{true, true}, {false, true}};
  const std::vector<TMenuItemState> restore_disabled = {{true, false}, {false, true}};
  const Case cases[] = {
      {"left click", TTrayInput::kLeftClick, restore_default, {}},
      {"double click", TTrayInput::kLeftDoubleClick, restore_default, {"click item 0"}},
      {"activate", TTrayInput::kActivate, restore_default, {"click item 0"}},
      {"double click, no enabled default",
       TTrayInput::kLeftDoubleClick,
       restore_disabled,
       {"show restored"}},
      {"right button", TTrayInput::kRightButtonUp, restore_default, {"open menu"}},
      {"secondary activate", TTrayInput::kSecondaryActivate, restore_default, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form;
    form.menu = c.menu;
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
  EXPECT_EQ(form.calls, Calls{"timer off"});
  EXPECT_FALSE(form.timer);
}

TEST(FormRulesTest, MinimizeHidesIntoTheTrayOnlyWhileThereIsOne) {
  RecordingForm form;
  form.doMinimize();
  form.FormActivate();
  EXPECT_EQ(form.calls, Calls{});

  form.TrayAvailabilityChanged(true);
  form.doMinimize();
  form.TrayAvailabilityChanged(false);
  EXPECT_EQ(form.calls,
            (Calls{"taskbar hidden", "hide", "taskbar hidden", "taskbar shown", "show minimized"}));
}

TEST(FormRulesTest, RestoreKeepsTheTaskbarEntryOutWhileATrayExists) {
  RecordingForm form;
  form.TrayAvailabilityChanged(true);
  form.calls.clear();
  form.Restore1Click();
  EXPECT_EQ(form.calls, (Calls{"taskbar hidden", "show restored", "taskbar hidden"}));
}

}  // namespace
