/*
 * Makes a keep-current check or a requested run, and puts the engine's state into words. A check
 * finds its target first, describes it to the engine as facts and runs only on the answer kSend; a
 * requested run skips that question. Both end in AfterRun, which hands the outcome back to the
 * engine, so either kind can pause the updates or move the retry time.
 */
#include "update/keepcurrent/KeepCurrentRun.h"

#include <chrono>
#include <ctime>

#include "update/settings/Dyndns2Settings.h"
#include "update/settings/SettingsFile.h"
#include "update/state/LastUpdate.h"
#include "update/text/PrintableText.h"

namespace {

// After the run's own lines, so that the log says what the answer means
// for the updates to come.
void AfterRun(const TRunOutcome& outcome, TKeepCurrent& engine, const std::string& memory_path,
              LogSink& log) {
  // The engine is not told of such a run, so it neither counts as a failure nor moves the retry
  // time.
  if (outcome.no_usable_address) return;
  // Read before RunEnded, which may change it: the line below goes out only when this run brought
  // the pause. A requested run lifts the pause beforehand, so another fatal answer is told again.
  const bool was_paused = engine.Paused();
  if (engine.RunEnded(outcome, NowMillis()) && !memory_path.empty()) {
    WriteLastUpdate(memory_path, *engine.Remembered());
  }
  if (engine.Paused() && !was_paused) log.AddLine(PausedLine(engine));
}

// In the user's own time zone: people read these lines, no log parser does.
std::string LocalTime(std::int64_t seconds, const char* format) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &time);
#else
  localtime_r(&time, &parts);
#endif
  char text[32];
  // A result of 0 means the text did not fit and the buffer cannot be used. The longer format
  // gives 16 characters plus the terminator, within the 32.
  if (std::strftime(text, sizeof text, format, &parts) == 0) return {};
  return text;
}

constexpr char kDateAndTime[] = "%Y-%m-%d %H:%M";
constexpr char kTimeOfDay[] = "%H:%M";

}  // namespace

TMillis NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TCheckResult CheckAndUpdate(TUpdateClient& client,
                            const std::optional<std::string>& server_argument, TKeepCurrent& engine,
                            const std::string& memory_path, LogSink& log,
                            const std::function<void()>& before_run) {
  TDroppedLines check_lines;
  const TRunTarget target = FindRunTarget(client, server_argument, check_lines);
  const TClientSettings& settings = client.ClientSettings;
  // The file may have been edited since the last check.
  if (const auto seconds = CheckEverySeconds(settings)) engine.SetCheckEvery(*seconds);
  if (!target.IPAddressText) {
    // Nothing to compare or send: the next check may find one.
    engine.Postpone(NowMillis());
    return {};
  }
  TCheckFacts facts{settings.ServerHost, settings.UserName, *target.IPAddressText,
                    target.settings_digest};
  // Both fields stay empty with the service's own protocol, whose confirmations run out after 25
  // days; with a protocol named they do not. A changed list of host names makes another update,
  // which no earlier confirmation covers.
  if (UsesDyndns2(settings)) {
    facts.protocol = settings.Protocol;
    facts.host_names = JoinedHostNames(ReadDyndns2Settings(settings).host_names);
  }
  TCheckResult result{engine.Decide(facts, NowMillis()), std::nullopt};
  if (result.decision != TCheckDecision::kSend) return result;
  before_run();
  result.outcome = UpdateRun(client, server_argument, log);
  AfterRun(*result.outcome, engine, memory_path, log);
  return result;
}

TRunOutcome UpdateAndRemember(TUpdateClient& client,
                              const std::optional<std::string>& server_argument,
                              TKeepCurrent& engine, const std::string& memory_path, LogSink& log) {
  // Lifts only the pause. The failure count stays, so after two failures a third plain one here
  // waits 4 minutes, not 1.
  engine.UserAskedForUpdate();
  TRunOutcome outcome = UpdateRun(client, server_argument, log);
  AfterRun(outcome, engine, memory_path, log);
  return outcome;
}

std::string PausedLine(const TKeepCurrent& engine) {
  return std::string(1, StatusMarker) + " No automatic updates until " + kSettingsFileName +
         " changes: the service answered \"" + engine.PausedBecause() + "\".";
}

std::string ConfirmedLine(const TLastUpdate& confirmed) {
  return std::string(1, StatusMarker) + " " + confirmed.address + " confirmed for " +
         PrintableText(confirmed.user_name) + " at " + PrintableText(confirmed.server) + " since " +
         LocalTime(confirmed.confirmed_at, kDateAndTime) + "; nothing sent.";
}

std::string KeepCurrentState(const TKeepCurrent& engine) {
  // The order matters, as several can hold at once: a fatal answer leaves earlier failures
  // counted, and a remembered update survives both.
  if (engine.Paused()) return "Paused: " + engine.PausedBecause();
  if (const auto retry_at = engine.RetryAt()) {
    return "Retrying at " + LocalTime(*retry_at / 1000, kTimeOfDay);
  }
  if (const auto& confirmed = engine.Remembered()) {
    return confirmed->address + " since " + LocalTime(confirmed->confirmed_at, kDateAndTime);
  }
  return "Checking";
}

std::string FailureText(const TRunOutcome& outcome) {
  if (!outcome.password_problem.empty()) return outcome.password_problem;
  // Another protocol's run says in its own words why it confirmed nothing.
  if (outcome.dyndns2_verdict && !outcome.result_text.empty()) return outcome.result_text;
  // Asked before the status, which means something only once a connection was made.
  if (!outcome.connected) return "No connection to " + PrintableText(outcome.ServerHost);
  if (outcome.http_status != 200) {
    return "HTTP error " + std::to_string(outcome.http_status) + " from " +
           PrintableText(outcome.ServerHost);
  }
  return outcome.result_text;
}
