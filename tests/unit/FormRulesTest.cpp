// The window's behaviour without a toolkit: a front end that records what
// the rules ask of it and runs what they post when the test says, and a
// worker that carries each job out when the test says, as the real one
// would: with the real keep-current session, against the socket layer's
// scripted peer, its lines and its end posted.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FormRules.h"
#include "net/SockFunc.h"
#include "tests/support/FakeSockets.h"
#include "tests/support/ScratchDirectory.h"
#include "update/settings/SettingsFile.h"
#include "update/state/LastUpdate.h"

namespace {

constexpr char kServer[] = "members.example.net";
constexpr TNow kStart{TSteadyTime(std::chrono::hours(1000)),
                      TWallTime(std::chrono::seconds(1'800'000'000))};
constexpr TMillis kMinute = std::chrono::minutes(1);
// The memory file, in the test's directory.
constexpr char kMemory[] = "last-update";

// Time passes on both clocks.
void Pass(TNow& now, TMillis time) {
  now.steady += time;
  now.wall += time;
}

std::string Reply(int code) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<TITLE>" + std::to_string(code) +
         "</TITLE>\r\n";
}

void WriteSettings(const std::string& more = "") {
  ScratchDirectory::Write(kSettingsFileName, "username: alice\r\npassword: p\r\n" + more);
}

// The machine's address, and what the server will answer the next run
// (nothing at all: no connection).
FakeSockets& Script(int address_last_byte, std::optional<int> code) {
  FakeSockets& fake = ResetFakeSockets();
  fake.own_addresses = {FakeAddress(198, 51, 100, address_last_byte)};
  fake.hosts[kServer] = {FakeAddress(192, 0, 2, 80)};
  if (code) {
    fake.receives = {{Reply(*code)}};
  } else {
    fake.connect_error = 10061;
  }
  return fake;
}

// Writes what the job's run writes as the worker does: as messages.
class TPostedLines : public LogSink {
 public:
  explicit TPostedLines(TRunMailbox& mailbox) : mailbox_(mailbox) {}
  void AddLine(const std::string& text) override { mailbox_.PostLine(text); }

 private:
  TRunMailbox& mailbox_;
};

class HeldJobs;

// What the fake front end records, and the worker the rules made. A base of
// its own, so that it is there when the rules make their worker.
struct Recorded {
  std::vector<std::string> calls;
  std::vector<std::string> log;
  bool timer = false;
  HeldJobs* jobs = nullptr;
};

// Holds the job the rules hand over until the test says, then carries it
// out as the worker would and posts what it posts.
class HeldJobs : public TJobRunner {
 public:
  HeldJobs(TRunMailbox& mailbox, Recorded& recorded) : mailbox_(mailbox), recorded_(recorded) {}

  void StartRun(std::shared_ptr<TKeepCurrentSession> session) override {
    recorded_.calls.push_back(recorded_.timer ? "run, timer on" : "run");
    held_ = std::move(session);
    run_ = true;
  }
  void StartCheck(std::shared_ptr<TKeepCurrentSession> session) override {
    recorded_.calls.push_back("check");
    held_ = std::move(session);
    run_ = false;
  }
  void CloseAbandoningAnyRun() override {}

  void Finish() {
    ASSERT_TRUE(held_) << "no job was started";
    const std::shared_ptr<TKeepCurrentSession> session = std::move(held_);
    TSessionStep step = run_ ? session->RequestedRun(client_, kServer, lines_)
                             : session->Check(client_, kServer, lines_,
                                              [this] { mailbox_.PostAutomaticRunStarted(); });
    mailbox_.PostJobEnded(std::move(step));
  }
  void EndWith(const TSessionStep& step) {
    held_.reset();
    mailbox_.PostJobEnded(step);
  }

 private:
  TRunMailbox& mailbox_;
  Recorded& recorded_;
  std::shared_ptr<TKeepCurrentSession> held_;
  bool run_ = false;
  TUpdateClient client_;
  TPostedLines lines_{mailbox_};
};

// Which worker the rules get: one the test holds, or the program's own.
enum class TWorker { kHeld, kReal };

class RecordingForm : public Recorded, public TFormRules {
 public:
  explicit RecordingForm(const TNow& clock, std::string memory = {},
                         TWorker worker = TWorker::kHeld)
      : TFormRules(
            [this, worker](::TRunMailbox& mailbox) -> std::unique_ptr<TJobRunner> {
              if (worker == TWorker::kReal) return std::make_unique<TRunWorker>(mailbox, kServer);
              auto made = std::make_unique<HeldJobs>(mailbox, *this);
              jobs = made.get();
              return made;
            },
            std::move(memory), [&clock] { return clock; }) {}
  // As a front end does: nothing of the worker comes after this.
  ~RecordingForm() override { WindowGoing(); }

  std::optional<TMillis> check_timer;
  std::string tip;
  std::vector<std::string> notices;
  bool hidden = false;
  bool minimized = false;

  using TFormRules::AddressesChanged;
  using TFormRules::WindowBuilt;

  // The timers go off, whether they were set or not; like a toolkit's, each
  // goes off once.
  void StartTimerElapsed() {
    timer = false;
    TimerElapsed(TFormTimer::kStart);
  }
  void CheckTimerElapsed() {
    check_timer.reset();
    TimerElapsed(TFormTimer::kCheck);
  }

  // Carries out the job the rules started, as the worker would, and lets
  // the user-interface thread take what it posted.
  void FinishJob() {
    jobs->Finish();
    RunPosted();
  }
  // Ends the job with `step` in place of what the worker would make of it:
  // for what no peer can make happen, such as a settings file that cannot
  // be read.
  void EndJobWith(const TSessionStep& step) {
    jobs->EndWith(step);
    RunPosted();
  }
  // What was posted to the user-interface thread, in order, until nothing
  // more is.
  void RunPosted() {
    while (std::optional<std::function<void()>> task = TakePosted()) (*task)();
  }
  // With the real worker: takes what its thread posts until the rules have
  // the session back. False when that does not come in time.
  bool RunPostedUntilTheJobEnds() {
    while (RunInProgress()) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (!posted_changed_.wait_for(hold, std::chrono::seconds(10),
                                      [this] { return !posted_.empty(); })) {
          return false;
        }
      }
      RunPosted();
    }
    return true;
  }

 protected:
  void PostToUserInterface(std::function<void()> task) override {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      posted_.push_back(std::move(task));
    }
    posted_changed_.notify_all();
  }
  void WatchAddressChanges(TWaitHandle) override { calls.push_back("watch addresses"); }
  void SetFormTimer(TFormTimer which, std::optional<TMillis> in) override {
    if (which == TFormTimer::kCheck) {
      check_timer = in;
      return;
    }
    timer = in.has_value();
    EXPECT_EQ(in.value_or(TMillis(kTimer1IntervalMs)), TMillis(kTimer1IntervalMs));
    calls.push_back(in ? "timer on" : "timer off");
  }
  void SetTrayTip(const std::string& state) override { tip = state; }
  void ShowFailureNotice(const std::string& text) override { notices.push_back(text); }
  void AddLogLine(const std::string& line) override { log.push_back(line); }
  void ClearLog() override {
    log.clear();
    calls.push_back("clear log");
  }
  void ShowRunError(const std::string& message) override { calls.push_back("error " + message); }
  void FocusUpdateNow() override { calls.push_back("focus button"); }
  void OpenTrayMenu() override { calls.push_back("open menu"); }
  void SetTaskbarButtonShown(bool shown) override {
    calls.push_back(shown ? "taskbar shown" : "taskbar hidden");
  }
  void ShowWindowAs(TWindowState state) override {
    switch (state) {
      case TWindowState::kHiddenIntoTray:
        hidden = true;
        calls.push_back("hide");
        break;
      case TWindowState::kMinimized:
        hidden = false;
        calls.push_back("show minimized");
        break;
      case TWindowState::kNormal:
        hidden = false;
        minimized = false;
        calls.push_back("show restored");
        break;
    }
  }
  TWindowState WindowShownAs() const override {
    if (hidden) return TWindowState::kHiddenIntoTray;
    return minimized ? TWindowState::kMinimized : TWindowState::kNormal;
  }
  void QuitApplication() override { calls.push_back("quit"); }

 private:
  std::optional<std::function<void()>> TakePosted() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (posted_.empty()) return std::nullopt;
    std::function<void()> task = std::move(posted_.front());
    posted_.pop_front();
    return task;
  }

  // The worker's thread posts too.
  std::mutex lock_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
};

// Every test in a directory of its own, with a settings file there and the
// socket layer started.
class FormRulesTest : public testing::Test {
 protected:
  FormRulesTest() {
    WriteSettings();
    StartSockets();
    Script(7, 1015);
  }

  ScratchDirectory directory_;
  TNow now_ = kStart;
};

using Calls = std::vector<std::string>;

TEST_F(FormRulesTest, TrayInputsRunTheirHandlers) {
  struct Case {
    const char* name;
    TTrayInput input;
    Calls expected;
  };
  // A double click chooses the menu's default item, "Restore".
  const Case cases[] = {
      {"left click", TTrayInput::kLeftClick, {}},
      {"double click", TTrayInput::kLeftDoubleClick, {"show restored"}},
      {"activate", TTrayInput::kActivate, {"show restored"}},
      {"right button", TTrayInput::kRightButtonUp, {"open menu"}},
      {"secondary activate", TTrayInput::kSecondaryActivate, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form(now_);
    form.TrayIconInput(c.input);
    EXPECT_EQ(form.calls, c.expected);
  }
}

TEST_F(FormRulesTest, EnablingAnEnabledTimerLeavesIt) {
  RecordingForm form(now_);
  form.UpdateNowClicked();
  form.UpdateNowClicked();
  EXPECT_EQ(form.calls, (Calls{"clear log", "timer on", "clear log"}));
}

// The first tick checks what a run would report; without keep-current in
// the settings the run follows at once, as it always did.
void FirstTickRuns(RecordingForm& form) {
  form.StartTimerElapsed();
  form.FinishJob();
  form.calls.clear();
}

TEST_F(FormRulesTest, TimerTickStopsTheTimerBeforeTheRun) {
  RecordingForm form(now_);
  form.WindowBuilt();
  EXPECT_TRUE(form.StartTimerRunning());
  form.calls.clear();
  form.StartTimerElapsed();
  EXPECT_FALSE(form.StartTimerRunning());
  EXPECT_EQ(form.calls, Calls{"check"});
  EXPECT_TRUE(form.RunInProgress());
  form.calls.clear();
  form.FinishJob();
  EXPECT_EQ(form.calls, Calls{"run"});
  EXPECT_TRUE(form.RunInProgress());
  EXPECT_EQ(form.check_timer, std::nullopt);

  // The ticks a click brings run straight away.
  form.FinishJob();
  form.UpdateNowClicked();
  form.calls.clear();
  form.StartTimerElapsed();
  EXPECT_EQ(form.calls, Calls{"run"});
}

TEST_F(FormRulesTest, AnUnreadableSettingsFileAtTheFirstTickRunsAsEver) {
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.calls.clear();
  TSessionStep unreadable;
  unreadable.settings_error = "Cannot read";
  form.EndJobWith(unreadable);
  EXPECT_EQ(form.calls, Calls{"run"});
}

// Clicks during a run wait for its end, and however many came they give
// one cleared log and one run, due a full interval after the end. The
// error box comes after all of that, since it waits for the user.
TEST_F(FormRulesTest, InputDuringARunKeepsTheDesignsOrder) {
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
       {"clear log", "timer on", "error Cannot read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm form(now_);
    form.StartTimerElapsed();
    form.FinishJob();
    form.calls.clear();
    for (int i = 0; i < c.clicks_during_run; ++i) form.UpdateNowClicked();
    EXPECT_EQ(form.calls, Calls{});
    if (c.error) {
      TSessionStep unreadable;
      unreadable.settings_error = c.error;
      form.EndJobWith(unreadable);
    } else {
      form.FinishJob();
    }
    EXPECT_EQ(form.calls, c.at_end);
    EXPECT_FALSE(form.RunInProgress());

    // Once the run is over, a click acts at once again, and the next run
    // follows the earlier ones' rules.
    form.calls.clear();
    form.UpdateNowClicked();
    EXPECT_EQ(form.calls.front(), "clear log");
  }
}

TEST_F(FormRulesTest, ATickQueuedDuringARunStartsNoSecondRunBeforeItsEnd) {
  RecordingForm form(now_);
  FirstTickRuns(form);
  form.StartTimerElapsed();
  EXPECT_EQ(form.calls, Calls{});
}

// A tick that comes during a check waits for it; clicks meanwhile clear
// the log, and the run the tick brings at the check's end is the one they
// asked for: the timer a later click set again goes off unused.
TEST_F(FormRulesTest, ATickDuringACheckBringsOneRunAtItsEnd) {
  WriteSettings("checkevery: 60\r\n");
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.FinishJob();
  Pass(now_, kMinute);
  form.CheckTimerElapsed();
  form.calls.clear();
  form.UpdateNowClicked();
  form.StartTimerElapsed();
  form.UpdateNowClicked();
  EXPECT_EQ(form.calls, (Calls{"clear log", "timer on", "clear log", "timer on"}));
  form.calls.clear();
  form.FinishJob();
  EXPECT_EQ(form.calls, (Calls{"timer off", "run"}));
  EXPECT_FALSE(form.StartTimerRunning());
}

TEST_F(FormRulesTest, MinimizeHidesIntoTheTrayOnlyWhileThereIsOne) {
  RecordingForm form(now_);
  form.minimized = true;
  form.WindowMinimized();
  form.RunPosted();
  form.WindowActivated();
  EXPECT_EQ(form.calls, Calls{});

  form.TrayAvailabilityChanged(true);
  form.WindowMinimized();
  EXPECT_EQ(form.calls, Calls{"taskbar hidden"});
  form.RunPosted();
  form.TrayAvailabilityChanged(false);
  EXPECT_EQ(form.calls,
            (Calls{"taskbar hidden", "hide", "taskbar hidden", "taskbar shown", "show minimized"}));
}

// A start at login goes into the tray when there is one, else minimized,
// and into a tray that comes later only while the user has not restored it.
TEST_F(FormRulesTest, AStartInTheTrayNeverShowsTheWindow) {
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
    RecordingForm form(now_);
    if (c.tray_at_start) form.TrayAvailabilityChanged(true);
    form.calls.clear();
    form.StartInTray();
    form.minimized = !form.hidden;
    if (c.restored_before_tray) form.RestoreChosen();
    if (!c.tray_at_start) form.TrayAvailabilityChanged(true);
    EXPECT_EQ(form.calls, c.expected);
  }
}

TEST_F(FormRulesTest, AMinimizeUndoneBeforeItSettledHidesNothing) {
  RecordingForm form(now_);
  form.TrayAvailabilityChanged(true);
  form.calls.clear();
  form.minimized = true;
  form.WindowMinimized();
  form.minimized = false;
  form.RunPosted();
  EXPECT_EQ(form.calls, Calls{});
}

TEST_F(FormRulesTest, RestoreKeepsTheTaskbarEntryOutWhileATrayExists) {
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
    RecordingForm form(now_);
    form.TrayAvailabilityChanged(c.tray);
    form.calls.clear();
    form.RestoreChosen();
    EXPECT_EQ(form.calls, c.expected);
  }
}

// With keep-current in the settings, checks send only what the service has
// not confirmed, a sent update clears the log first, and a check that sends
// nothing writes only into an empty log.
TEST_F(FormRulesTest, KeepCurrentChecksSendOnlyWhatIsNotConfirmed) {
  WriteSettings("checkevery: 60\r\n");
  RecordingForm form(now_, kMemory);
  form.StartTimerElapsed();
  form.calls.clear();
  form.FinishJob();
  EXPECT_EQ(form.calls, Calls{"clear log"});
  EXPECT_EQ(form.log.back(), "\xFE Done.");
  EXPECT_EQ(form.check_timer, kMinute);
  EXPECT_EQ(form.tip.rfind("198.51.100.7 since ", 0), 0u) << form.tip;

  // The interval's check finds the address confirmed: the log stays.
  form.log = {"the run's lines"};
  Pass(now_, kMinute);
  form.calls.clear();
  form.CheckTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(form.calls, Calls{"check"});
  EXPECT_EQ(form.log, Calls{"the run's lines"});
  EXPECT_EQ(form.check_timer, kMinute);

  // Into an empty log, the first of a window started again, it writes the
  // banner and what is confirmed.
  {
    RecordingForm again(now_, kMemory);
    again.StartTimerElapsed();
    again.calls.clear();
    again.FinishJob();
    EXPECT_EQ(again.calls, Calls{});
    ASSERT_EQ(again.log.size(), 4u);
    EXPECT_EQ(again.log[0].rfind("MORVATH v0.01", 0), 0u);
    EXPECT_NE(again.log[3].find("198.51.100.7 confirmed for alice"), std::string::npos);
  }

  // An address change brings a check within two seconds, which sends.
  form.AddressesChanged();
  ASSERT_TRUE(form.check_timer);
  EXPECT_LE(*form.check_timer, std::chrono::seconds(2));
  form.calls.clear();
  form.CheckTimerElapsed();
  Script(8, 1015);
  form.FinishJob();
  EXPECT_EQ(form.calls, (Calls{"check", "clear log"}));
  EXPECT_EQ(form.tip.rfind("198.51.100.8 since ", 0), 0u) << form.tip;
}

// A wait longer than a toolkit's timer takes is cut to the longest one: the
// check comes early then, and sends only what it would have sent anyway.
TEST_F(FormRulesTest, AWaitBeyondTheTimersReachIsCut) {
  WriteSettings("checkevery: 3000000\r\n");
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.FinishJob();
  const TMillis longest(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(form.check_timer, longest);

  Pass(now_, longest);
  const FakeSockets& fake = Script(7, 1015);
  form.CheckTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(fake.connects.size(), 0u);
  EXPECT_EQ(form.check_timer, longest);
}

// A check without a usable address (the machine has none at useip#, so
// the run would send 0.0.0.0) sends nothing and writes nothing, the tip
// says so, and the next check comes an interval later; "Update Now" still
// sends what it always sent.
TEST_F(FormRulesTest, KeepCurrentCheckWithoutAnAddressOnlySchedulesTheNext) {
  WriteSettings("checkevery: 60\r\nuseip#: 1\r\n");
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.calls.clear();
  const FakeSockets& fake = Script(7, 1015);
  form.FinishJob();
  EXPECT_EQ(form.calls, Calls{});
  EXPECT_EQ(form.log, Calls{});
  EXPECT_EQ(fake.connects.size(), 0u);
  EXPECT_EQ(form.check_timer, kMinute);
  EXPECT_EQ(form.tip.rfind("No usable address; next check at ", 0), 0u) << form.tip;

  form.UpdateNowClicked();
  form.StartTimerElapsed();
  Script(7, 1015);
  form.FinishJob();
  EXPECT_NE(fake.sent.find("ipaddress=0.0.0.0"), std::string::npos) << fake.sent;

  Pass(now_, kMinute);
  // A key the file no longer has keeps its value: useip# is named again.
  WriteSettings("checkevery: 60\r\nuseip#: 0\r\n");
  Script(7, 1015);
  form.calls.clear();
  form.CheckTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(form.calls, (Calls{"check", "clear log"}));
  EXPECT_EQ(form.tip.rfind("198.51.100.7 since ", 0), 0u) << form.tip;
}

TEST_F(FormRulesTest, KeepCurrentChecksWaitForARunAndAFatalAnswerIsLogged) {
  WriteSettings("checkevery: 60\r\n");
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.FinishJob();
  // The address moves, and the password was changed at the service.
  Script(8, 1002);
  form.hidden = true;
  form.calls.clear();
  form.CheckTimerElapsed();
  // A check that comes due during the job follows it.
  form.CheckTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(form.calls, (Calls{"check", "clear log", "check"}));
  EXPECT_EQ(form.tip, "Paused: Incorrect password entered");
  EXPECT_EQ(form.notices, Calls{"Automatic update failed: Incorrect password entered"});
  EXPECT_NE(form.log.back().find("No automatic updates until morvath.ini changes"),
            std::string::npos);

  // Paused: the checks send nothing, until "Update Now".
  form.calls.clear();
  form.FinishJob();
  EXPECT_EQ(form.calls, Calls{});
  form.UpdateNowClicked();
  form.StartTimerElapsed();
  EXPECT_EQ(form.calls, (Calls{"clear log", "timer on", "run"}));
}

// A window in the tray tells a failed automatic update once, until one is
// confirmed again; a shown window's log says it all.
TEST_F(FormRulesTest, FailedAutomaticUpdatesAreToldOnceFromTheTray) {
  WriteSettings("checkevery: 60\r\n");
  struct Step {
    bool hidden;
    std::optional<int> code;
    size_t notices;
  };
  const Step steps[] = {{false, std::nullopt, 0},
                        {true, std::nullopt, 1},
                        {true, std::nullopt, 1},
                        {true, 1017, 1},
                        {true, std::nullopt, 2}};
  RecordingForm form(now_);
  form.StartTimerElapsed();
  int address = 10;
  for (const Step& step : steps) {
    form.hidden = step.hidden;
    Pass(now_, std::chrono::hours(2));
    Script(++address, step.code);
    if (!form.RunInProgress()) form.CheckTimerElapsed();
    form.FinishJob();
    EXPECT_EQ(form.notices.size(), step.notices);
  }
  EXPECT_EQ(form.notices.back(), "Automatic update failed: No connection to members.example.net");
  EXPECT_EQ(form.tip.rfind("Retrying at ", 0), 0u) << form.tip;
}

// After "Update Now" failed, the tip and the log say what will happen, and
// the retry they name is a check that sends.
TEST_F(FormRulesTest, AFailedRequestedRunSaysWhatHappensNext) {
  WriteSettings("checkevery: 600\r\n");
  RecordingForm form(now_);
  form.StartTimerElapsed();
  form.FinishJob();
  ASSERT_EQ(form.tip.rfind("198.51.100.7 since ", 0), 0u) << form.tip;

  // The address is confirmed: nothing is owed, and nothing promised.
  Script(7, std::nullopt);
  form.UpdateNowClicked();
  form.StartTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(form.tip.rfind("198.51.100.7 since ", 0), 0u) << form.tip;
  EXPECT_NE(form.log.back().find("nothing is sent until the address changes"), std::string::npos)
      << form.log.back();
  EXPECT_EQ(form.check_timer, std::chrono::minutes(10));

  // A new address that could not be sent: the retry comes when named.
  Script(9, std::nullopt);
  form.UpdateNowClicked();
  form.StartTimerElapsed();
  form.FinishJob();
  EXPECT_EQ(form.tip.rfind("Retrying at ", 0), 0u) << form.tip;
  EXPECT_EQ(form.log.back().rfind("\xFE Automatic updates try again at ", 0), 0u)
      << form.log.back();
  EXPECT_EQ(form.check_timer, kMinute);
  Pass(now_, kMinute);
  const FakeSockets& fake = Script(9, 1015);
  form.CheckTimerElapsed();
  form.FinishJob();
  EXPECT_NE(fake.sent.find("ipaddress=198.51.100.9"), std::string::npos) << fake.sent;
}

// With the program's own worker, the job runs on its thread and its lines
// and its end reach the rules on the user-interface thread, in order: the
// first tick's check, and without keep-current the run that follows.
TEST_F(FormRulesTest, TheWorkersMessagesReachTheRulesInOrder) {
  RecordingForm form(now_, {}, TWorker::kReal);
  form.StartTimerElapsed();
  ASSERT_TRUE(form.RunPostedUntilTheJobEnds());
  ASSERT_FALSE(form.log.empty());
  EXPECT_EQ(form.log.front().rfind("MORVATH v0.01", 0), 0u) << form.log.front();
  EXPECT_EQ(form.log.back(), "\xFE Done.");
  EXPECT_EQ(form.calls, Calls{});
}

// Without keep-current nothing is ever scheduled.
TEST_F(FormRulesTest, WithoutKeepCurrentNoCheckComes) {
  RecordingForm form(now_);
  FirstTickRuns(form);
  form.FinishJob();
  form.AddressesChanged();
  form.CheckTimerElapsed();
  EXPECT_EQ(form.calls, Calls{});
  EXPECT_EQ(form.check_timer, std::nullopt);
  EXPECT_EQ(form.tip, "");
}

}  // namespace
