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
  std::vector<std::string> log;
  TMillis now = 1'800'000'000'000;
  std::optional<TMillis> check_timer;
  std::string tip;
  std::vector<std::string> notices;
  bool default_item_enabled = true;
  bool timer = false;
  bool hidden = false;
  bool minimized = false;

  using TFormRules::EnableTimer1;
  using TFormRules::RunInProgress;

 protected:
  void RunUpdate() override { calls.push_back(timer ? "run, timer on" : "run"); }
  void StartCheck() override { calls.push_back("check"); }
  void SetCheckTimer(std::optional<TMillis> at) override { check_timer = at; }
  TMillis Now() const override { return now; }
  bool LogEmpty() const override { return log.empty(); }
  void SetTrayTip(const std::string& state) override { tip = state; }
  void ShowFailureNotice(const std::string& text) override { notices.push_back(text); }
  void AddLogLine(const std::string& line) override { log.push_back(line); }
  void ClearLog() override {
    log.clear();
    calls.push_back("clear log");
  }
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

// The first tick checks what a run would report; without keep-current in
// the settings the run follows at once, as it always did.
void FirstTickRuns(RecordingForm& form) {
  form.Timer1Timer();
  form.CheckEnded(TCheckFound{});
  form.calls.clear();
}

TEST(FormRulesTest, TimerTickStopsTheTimerBeforeTheRun) {
  RecordingForm form;
  form.EnableTimer1();
  form.calls.clear();
  form.Timer1Timer();
  EXPECT_EQ(form.calls, (Calls{"timer off", "check"}));
  EXPECT_TRUE(form.RunInProgress());
  form.calls.clear();
  form.CheckEnded(TCheckFound{});
  EXPECT_EQ(form.calls, Calls{"run"});
  EXPECT_TRUE(form.RunInProgress());
  EXPECT_EQ(form.check_timer, std::nullopt);

  // The ticks a click brings run straight away.
  form.RunEnded({});
  form.Button1Click();
  form.calls.clear();
  form.Timer1Timer();
  EXPECT_EQ(form.calls, (Calls{"timer off", "run"}));
}

TEST(FormRulesTest, AnUnreadableSettingsFileAtTheFirstTickRunsAsEver) {
  RecordingForm form;
  form.Timer1Timer();
  form.calls.clear();
  form.CheckEnded(std::nullopt);
  EXPECT_EQ(form.calls, Calls{"run"});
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
    form.CheckEnded(TCheckFound{});
    form.calls.clear();
    for (int i = 0; i < c.clicks_during_run; ++i) form.Button1Click();
    EXPECT_EQ(form.calls, Calls{});
    form.RunEnded({std::nullopt, c.error});
    EXPECT_EQ(form.calls, c.at_end);
    EXPECT_FALSE(form.RunInProgress());

    // Once the run is over, a click acts at once again, and the next run
    // follows the earlier ones' rules.
    form.calls.clear();
    form.Button1Click();
    EXPECT_EQ(form.calls.front(), "clear log");
  }
}

TEST(FormRulesTest, ATickQueuedDuringARunStartsNoSecondRunBeforeItsEnd) {
  RecordingForm form;
  FirstTickRuns(form);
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

// A start at login goes into the tray when there is one, else minimized,
// and into a tray that comes later only while the user has not restored it.
TEST(FormRulesTest, AStartInTheTrayNeverShowsTheWindow) {
  struct Case {
    const char* name;
    bool tray_at_start;
    bool restored_before_tray;
    Calls expected;
  };
  const Case cases[] = {
      {"tray at start", true, false, {"hide", "taskbar hidden"}},
      {"tray later", false, false, {"show minimized", "taskbar hidden", "hide", "taskbar hidden"}},
      {"restored before the tray came",
       false,
       true,
       {"show minimized", "show restored", "taskbar hidden"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form;
    if (c.tray_at_start) form.TrayAvailabilityChanged(true);
    form.calls.clear();
    form.StartInTray();
    form.minimized = !form.hidden;
    if (c.restored_before_tray) form.Restore1Click();
    if (!c.tray_at_start) form.TrayAvailabilityChanged(true);
    EXPECT_EQ(form.calls, c.expected);
  }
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

// With keep-current in the settings, checks send only what the service has
// not confirmed, a sent update clears the log first, and a check that sends
// nothing writes only into an empty log.
TEST(FormRulesTest, KeepCurrentChecksSendOnlyWhatIsNotConfirmed) {
  const TCheckFound here{TCheckFacts{"members.example.net", "alice", "198.51.100.7", 1}, 60};
  RecordingForm form;
  form.Timer1Timer();
  form.calls.clear();
  form.CheckEnded(here);
  EXPECT_EQ(form.calls, (Calls{"clear log", "run"}));

  TRunOutcome confirmed;
  confirmed.ServerHost = "members.example.net";
  confirmed.UserName = "alice";
  confirmed.IPAddressText = "198.51.100.7";
  confirmed.http_status = 200;
  confirmed.result_code = 1015;
  form.log = {"the run's lines"};
  form.RunEnded({confirmed, std::nullopt});
  EXPECT_EQ(form.check_timer, form.now + 60 * 1000);
  EXPECT_EQ(form.tip.rfind("198.51.100.7 since ", 0), 0u) << form.tip;

  // The interval's check finds the address confirmed: the log stays.
  form.now += 60 * 1000;
  form.calls.clear();
  form.CheckTimerTimer();
  form.CheckEnded(here);
  EXPECT_EQ(form.calls, Calls{"check"});
  EXPECT_EQ(form.log, Calls{"the run's lines"});
  EXPECT_EQ(form.check_timer, form.now + 60 * 1000);

  // Into an empty log it writes the banner and what is confirmed.
  form.log.clear();
  form.CheckTimerTimer();
  form.CheckEnded(here);
  ASSERT_EQ(form.log.size(), 4u);
  EXPECT_EQ(form.log[0].rfind("MORVATH v0.01", 0), 0u);
  EXPECT_NE(form.log[3].find("198.51.100.7 confirmed for alice"), std::string::npos);

  // An address change brings a check within two seconds, which sends.
  form.AddressesChanged();
  ASSERT_TRUE(form.check_timer);
  EXPECT_LE(*form.check_timer, form.now + 2000);
  form.calls.clear();
  form.CheckTimerTimer();
  TCheckFound moved = here;
  moved.facts->address = "198.51.100.8";
  form.CheckEnded(moved);
  EXPECT_EQ(form.calls, (Calls{"check", "clear log", "run"}));
}

// A check without a usable address (a check page showed a private one)
// sends nothing and writes nothing; the next check comes an interval later.
TEST(FormRulesTest, KeepCurrentCheckWithoutAnAddressOnlySchedulesTheNext) {
  const TCheckFound nowhere{std::nullopt, 60};
  RecordingForm form;
  form.Timer1Timer();
  form.calls.clear();
  form.CheckEnded(nowhere);
  EXPECT_EQ(form.calls, Calls{});
  EXPECT_EQ(form.log, Calls{});
  EXPECT_EQ(form.check_timer, form.now + 60 * 1000);

  // "Update Now" makes the run, which says why it sends nothing; with no
  // answer from the service there is nothing to hold back for.
  form.Button1Click();
  form.Timer1Timer();
  TRunOutcome nothing_sent;
  nothing_sent.no_usable_address = true;
  form.RunEnded({nothing_sent, std::nullopt});
  EXPECT_EQ(form.tip, "Checking");
  EXPECT_EQ(form.check_timer, form.now + 60 * 1000);

  form.now += 60 * 1000;
  form.calls.clear();
  form.CheckTimerTimer();
  form.CheckEnded(TCheckFound{TCheckFacts{"members.example.net", "alice", "198.51.100.7", 1}, 60});
  EXPECT_EQ(form.calls, (Calls{"check", "clear log", "run"}));
}

TEST(FormRulesTest, KeepCurrentChecksWaitForARunAndAFatalAnswerIsLogged) {
  const TCheckFound here{TCheckFacts{"members.example.net", "alice", "198.51.100.7", 1}, 60};
  RecordingForm form;
  form.Timer1Timer();
  form.CheckEnded(here);
  // A check that comes due during the run follows it.
  form.calls.clear();
  form.CheckTimerTimer();
  EXPECT_EQ(form.calls, Calls{});

  TRunOutcome refused;
  refused.ServerHost = "members.example.net";
  refused.UserName = "alice";
  refused.IPAddressText = "198.51.100.7";
  refused.connected = true;
  refused.http_status = 200;
  refused.result_code = 1002;
  refused.result_text = "Incorrect password entered";
  refused.settings_digest = 1;
  form.log.clear();
  form.hidden = true;
  form.RunEnded({refused, std::nullopt});
  EXPECT_EQ(form.calls, Calls{"check"});
  EXPECT_EQ(form.tip, "Paused: Incorrect password entered");
  EXPECT_EQ(form.notices, Calls{"Automatic update failed: Incorrect password entered"});
  ASSERT_EQ(form.log.size(), 1u);
  EXPECT_NE(form.log[0].find("No automatic updates until morvath.ini changes"), std::string::npos);

  // Paused: the checks send nothing, until "Update Now".
  form.calls.clear();
  form.CheckEnded(here);
  EXPECT_EQ(form.calls, Calls{});
  form.Button1Click();
  form.Timer1Timer();
  EXPECT_EQ(form.calls, (Calls{"clear log", "timer on", "timer off", "run"}));
}

// A window in the tray tells a failed automatic update once, until one is
// confirmed again; a shown window's log says it all.
TEST(FormRulesTest, FailedAutomaticUpdatesAreToldOnceFromTheTray) {
  const TCheckFound here{TCheckFacts{"members.example.net", "alice", "198.51.100.7", 1}, 60};
  TRunOutcome failed;
  failed.ServerHost = "members.example.net";
  failed.UserName = "alice";
  TRunOutcome confirmed = failed;
  confirmed.connected = true;
  confirmed.http_status = 200;
  confirmed.result_code = 1017;
  struct Step {
    bool hidden;
    const TRunOutcome& outcome;
    size_t notices;
  };
  const Step steps[] = {{false, failed, 0},
                        {true, failed, 1},
                        {true, failed, 1},
                        {true, confirmed, 1},
                        {true, failed, 2}};
  RecordingForm form;
  form.Timer1Timer();
  for (const Step& step : steps) {
    form.hidden = step.hidden;
    form.now += 2 * 60 * 60 * 1000;
    TCheckFound moved = here;
    moved.facts->address = std::to_string(form.now);
    form.CheckEnded(moved);
    ASSERT_TRUE(form.RunInProgress());
    form.RunEnded({step.outcome, std::nullopt});
    EXPECT_EQ(form.notices.size(), step.notices);
  }
  EXPECT_EQ(form.notices.back(), "Automatic update failed: No connection to members.example.net");
  EXPECT_EQ(form.tip.rfind("Retrying at ", 0), 0u) << form.tip;
}

// Without keep-current nothing is ever scheduled.
TEST(FormRulesTest, WithoutKeepCurrentNoCheckComes) {
  RecordingForm form;
  FirstTickRuns(form);
  form.RunEnded({});
  form.AddressesChanged();
  form.CheckTimerTimer();
  EXPECT_EQ(form.calls, Calls{});
  EXPECT_EQ(form.check_timer, std::nullopt);
  EXPECT_EQ(form.tip, "");
}

}  // namespace
