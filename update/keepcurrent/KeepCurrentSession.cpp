/*
 * Runs keep-current over time around one engine, which exists only while an interval is known,
 * from the constructor or from the settings. Check finds the address, asks the engine and perhaps
 * runs; RequestedRun runs without asking; both pass the outcome to RunEnded, which updates the
 * engine and the memory file. The memory file is read again before each decision, under a lock
 * kept until the run's result is written. Failures to read the settings or write the memory come
 * back in the step.
 */
#include "update/keepcurrent/KeepCurrentSession.h"

#include <utility>

#include "update/keepcurrent/KeepCurrentText.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/settings/SettingsFile.h"
#include "update/state/LastUpdate.h"
#include "update/state/StateFile.h"

namespace {

// The placeholder a run reports when useip# names no address of this
// machine: sent, it would point the name nowhere.
constexpr char kNoAddress[] = "0.0.0.0";

constexpr TMillis kQuietDay = std::chrono::hours(24);

// Passes lines on and notes when the last one went.
class TNewsLog : public LogSink {
 public:
  // Refers to the session's own time of last news, so that the time outlives this log, which is
  // made anew for each check or run.
  TNewsLog(LogSink& to, std::optional<TSteadyTime>& last_news_at,
           const TKeepCurrentSession& session)
      : to_(to), last_news_at_(last_news_at), session_(session) {}
  void AddLine(const std::string& text) override {
    to_.AddLine(text);
    last_news_at_ = session_.Now().steady;
  }

 private:
  LogSink& to_;
  std::optional<TSteadyTime>& last_news_at_;
  const TKeepCurrentSession& session_;
};

// Holds the memory file's lock, when there is a memory file.
std::optional<TStateFileLock> LockMemory(const std::string& memory_path) {
  if (memory_path.empty()) return std::nullopt;
  // Built inside the optional, so the lock itself is never moved or copied.
  return std::optional<TStateFileLock>(std::in_place, memory_path);
}

}  // namespace

TKeepCurrentSession::TKeepCurrentSession(std::string memory_path,
                                         std::optional<std::int64_t> check_every_seconds,
                                         TClock clock)
    : memory_path_(std::move(memory_path)),
      default_check_every_(check_every_seconds),
      clock_(std::move(clock)) {
  // An interval of its own keeps it on from the start, also while the
  // settings cannot be read.
  if (default_check_every_) {
    // A new engine has its first check due at the time given here, so at once.
    engine_.emplace(*default_check_every_, ReadLastUpdate(memory_path_), clock_().steady);
  }
}

void TKeepCurrentSession::TellProgress(bool every_check) {
  tell_progress_ = true;
  tell_every_check_ = every_check;
}

// Needs an engine unless the path is empty; both callers see to that.
void TKeepCurrentSession::ReadMemory() {
  if (memory_path_.empty()) return;
  engine_->Remember(ReadLastUpdate(memory_path_), clock_().wall);
}

TSessionStep TKeepCurrentSession::Check(TUpdateClient& client,
                                        const std::optional<std::string>& server_argument,
                                        LogSink& log, const std::function<void()>& before_run) {
  TSessionStep step;
  // Only lines sent through here count as news. Those for every check go straight to `log`, so
  // they do not put off the quiet day's line.
  TNewsLog news(log, last_news_at_, *this);
  // The interval counts from here, whatever the search for the address costs.
  const TNow started = clock_();
  TRunTarget target;
  try {
    TDroppedLines check_lines;
    target = FindRunTarget(client, server_argument, check_lines);
  } catch (const SettingsReadError& error) {
    // The file may be readable again at the next check.
    step.settings_error = error.what();
    // Without this the check would stay due and be made again at once.
    if (engine_) engine_->Postpone(started.steady);
    return step;
  }
  const TClientSettings& settings = client.ClientSettings;
  // The settings' interval wins over the default. With a default of 300 seconds, a setting of 3 is
  // raised to 10, and a setting of 0 gives 300.
  std::optional<std::int64_t> check_every = CheckEverySeconds(settings);
  if (!check_every) check_every = default_check_every_;
  if (!check_every) {
    // Drops the pause, the failures and the remembered update too. If an interval returns later,
    // the next check starts a new engine from the memory file.
    engine_.reset();
    step.off = true;
    return step;
  }
  if (!engine_) engine_.emplace(*check_every, ReadLastUpdate(memory_path_), started.steady);
  // Comes before the engine hears of this check, as it schedules the next one by adding the
  // interval to `started`.
  engine_->SetCheckEvery(*check_every);
  if (tell_progress_ && !told_start_) {
    told_start_ = true;
    news.AddLine(KeepingLine(settings, *check_every, *engine_));
  }

  if (!target.IPAddressText || *target.IPAddressText == kNoAddress) {
    engine_->FoundNoAddress(started.steady);
    step.found_no_address = true;
    step.found_placeholder = target.IPAddressText.has_value();
    if (tell_every_check_) log.AddLine(NoAddressCheckLine());
  } else {
    TCheckFacts facts{settings.ServerHost, settings.UserName, *target.IPAddressText,
                      target.settings_digest};
    if (UsesDyndns2(settings)) {
      facts.protocol = settings.Protocol;
      facts.host_names = JoinedHostNames(ReadDyndns2Settings(settings).host_names);
    }
    // Held from the reading through the decision and the run to the writing in RunEnded. Otherwise
    // two programs sharing the file could both find the update unconfirmed and both send it.
    const std::optional<TStateFileLock> lock = LockMemory(memory_path_);
    ReadMemory();
    step.decision = engine_->Decide(facts, started);
    if (tell_every_check_) log.AddLine(CheckLine(*engine_, facts.address, *step.decision, started));
    if (step.decision == TCheckDecision::kSend) {
      if (before_run) before_run();
      try {
        step.outcome = UpdateRun(client, server_argument, news);
        // Stays inside the try, after the run: when the settings cannot be read there is no
        // outcome to count, and Decide has already scheduled the next check.
        RunEnded(step, false, news);
      } catch (const SettingsReadError& error) {
        step.settings_error = error.what();
      }
    }
  }
  // A first check without news only starts the day's count. Later the line comes with the first
  // check at least 24 hours after the last news, and being news itself, it starts the count again.
  if (!last_news_at_) {
    last_news_at_ = started.steady;
  } else if (tell_progress_ && clock_().steady - *last_news_at_ >= kQuietDay) {
    news.AddLine(QuietDayLine(*engine_));
  }
  return step;
}

TSessionStep TKeepCurrentSession::RequestedRun(TUpdateClient& client,
                                               const std::optional<std::string>& server_argument,
                                               LogSink& log) {
  TSessionStep step;
  TNewsLog news(log, last_news_at_, *this);
  // Declared out here so that it lasts until the return, past the writing in RunEnded.
  std::optional<TStateFileLock> lock;
  if (engine_) {
    engine_->UserAskedForUpdate();
    if (!memory_path_.empty()) lock.emplace(memory_path_);
    ReadMemory();
  }
  try {
    step.outcome = UpdateRun(client, server_argument, news);
  } catch (const SettingsReadError& error) {
    step.settings_error = error.what();
    // RunEnded reads the outcome without asking whether there is one, so it must not be reached
    // from here.
    return step;
  }
  RunEnded(step, true, news);
  return step;
}

void TKeepCurrentSession::RunEnded(TSessionStep& step, bool requested, LogSink& log) {
  const TRunOutcome& outcome = *step.outcome;
  // Without an answer from the service there is nothing to count.
  if (!engine_ || outcome.no_usable_address) return;
  const bool was_paused = engine_->Paused();
  // One time for both the engine and the line below, so that the line speaks of the moment from
  // which the retry was counted.
  const TNow now = clock_();
  step.verdict = engine_->RunEnded(outcome, now);
  if (step.verdict == TRunVerdict::kConfirmed && !memory_path_.empty()) {
    std::string reason;
    if (WriteLastUpdate(memory_path_, *engine_->Remembered(), &reason)) {
      // A failure is told once until a write succeeds: of fail, fail, success, fail, the first and
      // the last are told.
      memory_failure_told_ = false;
    } else if (!memory_failure_told_) {
      memory_failure_told_ = true;
      step.memory_failure = MemoryFailureText(memory_path_, reason);
    }
  }
  if (engine_->Paused() && !was_paused) log.AddLine(PausedLine(*engine_));
  // A check's failure adds no line here; its caller has the verdict in the step.
  if (requested &&
      (step.verdict == TRunVerdict::kRetrying || step.verdict == TRunVerdict::kStillConfirmed)) {
    log.AddLine(AfterFailedRunLine(*engine_, *step.verdict, now));
  }
}

void TKeepCurrentSession::AddressesChanged() {
  // The engine waits for quiet: changes at 0 and 0.4 seconds make a check due at 1.4, or later if
  // a change brought one less than 10 seconds before.
  if (engine_) engine_->AddressesChanged(clock_().steady);
}

std::optional<TSteadyTime> TKeepCurrentSession::NextCheckAt() const {
  if (!engine_) return std::nullopt;
  return engine_->NextCheckAt();
}

std::string TKeepCurrentSession::StateText() const {
  if (!engine_) return {};
  return KeepCurrentState(*engine_, clock_());
}

std::optional<std::string> TKeepCurrentSession::ConfirmedText() const {
  // The remembered update is given also while updates are paused or being retried, and whatever
  // its age.
  if (!engine_ || !engine_->Remembered()) return std::nullopt;
  return ConfirmedLine(*engine_->Remembered());
}
