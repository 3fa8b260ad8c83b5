/*
 * Turns keep-current's state, a check's decision or a run's outcome into English for the log and
 * the tray tip. The functions keep nothing between calls: they read what they are handed, so the
 * engine must have taken in a run's result before the line about it is asked for. Log lines get
 * their marker from Status, while KeepCurrentState, FailureText and MemoryFailureText return bare
 * text. Confirmations are shown with their date, retry and check times by the time of day alone.
 */
#include "update/keepcurrent/KeepCurrentText.h"

#include <ctime>

#include "update/address/CheckPages.h"
#include "update/service/HttpStatus.h"
#include "update/settings/SettingsFile.h"
#include "update/text/LogSink.h"
#include "update/text/PrintableText.h"

namespace {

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
  // strftime gives 0 when the text does not fit, and the buffer's contents are then undefined and
  // must not be read. The longer format needs 17 of the 32 bytes: sixteen characters and the
  // closing zero.
  if (std::strftime(text, sizeof text, format, &parts) == 0) return {};
  return text;
}

constexpr char kDateAndTime[] = "%Y-%m-%d %H:%M";
constexpr char kTimeOfDay[] = "%H:%M";

// A steady time as the wall clock shows it: only for people to read.
std::string TimeOfDay(TSteadyTime at, TNow now) {
  // A steady clock has no calendar, so the distance from now is carried over to the wall clock.
  // With the steady clock at 1000 s, the wall at 14:00 and `at` at 1300 s, the 300 s between them
  // give 14:05.
  const TWallTime wall =
      now.wall + std::chrono::duration_cast<TWallTime::duration>(at - now.steady);
  return LocalTime(
      std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count(),
      kTimeOfDay);
}

std::string Status(const std::string& text) { return std::string(1, StatusMarker) + " " + text; }

std::string ConfirmedSince(const TKeepCurrent& engine) {
  const auto& confirmed = engine.Remembered();
  if (!confirmed) return "nothing confirmed yet";
  return confirmed->address + " confirmed since " +
         LocalTime(confirmed->confirmed_at, kDateAndTime);
}

std::string SourceText(const TClientSettings& settings) {
  switch (ParseCheckIP(settings.CheckIP).kind) {
    case TCheckIPSetting::TKind::kRouter:
      return "the router's public address";
    case TCheckIPSetting::TKind::kPages:
      return "the address the check pages show";
    case TCheckIPSetting::TKind::kInvalid:
    case TCheckIPSetting::TKind::kLocal:
      break;
  }
  return "the local address useip# " + PrintableText(settings.UseIPIndex);
}

}  // namespace

std::string PausedLine(const TKeepCurrent& engine) {
  return Status(std::string("No automatic updates until ") + kSettingsFileName +
                " changes: the service answered \"" + engine.PausedBecause() + "\".");
}

std::string ConfirmedLine(const TLastUpdate& confirmed) {
  return Status(confirmed.address + " confirmed for " + PrintableText(confirmed.user_name) +
                " at " + PrintableText(confirmed.server) + " since " +
                LocalTime(confirmed.confirmed_at, kDateAndTime) + "; nothing sent.");
}

// The first state that fits wins, so the order is a ranking. A pending retry comes before the
// remembered confirmation: with an older address confirmed and a retry due at 14:05, the tip says
// "Retrying at 14:05" and not the address.
std::string KeepCurrentState(const TKeepCurrent& engine, TNow now) {
  if (engine.Paused()) return "Paused: " + engine.PausedBecause();
  if (engine.LastCheckFoundNoAddress()) {
    return "No usable address; next check at " + TimeOfDay(engine.NextCheckAt(), now);
  }
  if (const auto retry_at = engine.RetryAt()) return "Retrying at " + TimeOfDay(*retry_at, now);
  if (const auto& confirmed = engine.Remembered()) {
    return confirmed->address + " since " + LocalTime(confirmed->confirmed_at, kDateAndTime);
  }
  return "Checking";
}

std::string FailureText(const TRunOutcome& outcome) {
  // The tests follow the stages of a run. A run without a password never connected either, so
  // testing `connected` first would blame the server for it.
  if (!outcome.password_problem.empty()) return outcome.password_problem;
  // Another protocol's run says in its own words why it confirmed nothing.
  if (outcome.dyndns2_verdict && !outcome.result_text.empty()) return outcome.result_text;
  if (!outcome.connected) return "No connection to " + PrintableText(outcome.ServerHost);
  if (outcome.http_status != kHttpOk) {
    return "HTTP error " + std::to_string(outcome.http_status) + " from " +
           PrintableText(outcome.ServerHost);
  }
  return outcome.result_text;
}

std::string AfterFailedRunLine(const TKeepCurrent& engine, TRunVerdict verdict, TNow now) {
  if (verdict == TRunVerdict::kStillConfirmed) {
    return Status("The service has " + ConfirmedSince(engine) +
                  "; nothing is sent until the address changes.");
  }
  // Every verdict but kStillConfirmed ends here and needs the engine to have a retry time:
  // RetryAt() is dereferenced without a test, and an empty one would be undefined behaviour.
  return Status("Automatic updates try again at " + TimeOfDay(*engine.RetryAt(), now) + ".");
}

std::string KeepingLine(const TClientSettings& settings, std::int64_t check_every_seconds,
                        const TKeepCurrent& engine) {
  return Status("Keeping " + SourceText(settings) + " current for " +
                PrintableText(settings.UserName) + " at " + PrintableText(settings.ServerHost) +
                ", checking every " + std::to_string(check_every_seconds) + " s; " +
                ConfirmedSince(engine) + ".");
}

std::string QuietDayLine(const TKeepCurrent& engine) {
  return Status("A day without news: " + ConfirmedSince(engine) + ".");
}

std::string CheckLine(const TKeepCurrent& engine, const std::string& address,
                      TCheckDecision decision, TNow now) {
  switch (decision) {
    case TCheckDecision::kAlreadyConfirmed:
      return Status("Check: " + address + " is confirmed, nothing to send.");
    case TCheckDecision::kSend:
      return Status("Check: " + address + " is not confirmed, sending it.");
    case TCheckDecision::kPaused:
      return Status("Check: " + address + " found, automatic updates are paused.");
    case TCheckDecision::kBackingOff:
      // Only this decision reads RetryAt(), which must then be set; the others return before it.
      break;
  }
  return Status("Check: " + address + " found, trying again at " +
                TimeOfDay(*engine.RetryAt(), now) + ".");
}

std::string NoAddressCheckLine() { return Status("Check: no usable address, nothing sent."); }

std::string MemoryFailureText(const std::string& path, const std::string& reason) {
  return "Cannot remember the confirmed update in " + PrintableText(path) + ": " + reason;
}
