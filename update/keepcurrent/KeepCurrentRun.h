// Keep-current's checks and runs, as the window and the command make them:
// the engine decides, these carry the decision out with the normal run and
// keep what the service confirmed.
#ifndef KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTRUN_H_
#define KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTRUN_H_

#include <functional>
#include <optional>
#include <string>

#include "update/keepcurrent/KeepCurrent.h"
#include "update/run/UpdateRun.h"
#include "update/text/LogSink.h"

TMillis NowMillis();

struct TCheckResult {
  // None when the check found no usable address: it sent nothing.
  std::optional<TCheckDecision> decision;
  // The run the check made, when it made one.
  std::optional<TRunOutcome> outcome;
};

// One check: finds the address the run would report, the run's own way,
// and makes the normal run when the engine says to send, calling
// `before_run` first. Without a usable address it only schedules the next
// check. A `checkevery` in the settings sets the engine's
// interval. Writes to `log` only when it runs. What the service
// confirms is kept in the file at `memory_path` (none when empty). Throws
// SettingsReadError when the settings file cannot be read.
TCheckResult CheckAndUpdate(TUpdateClient& client,
                            const std::optional<std::string>& server_argument, TKeepCurrent& engine,
                            const std::string& memory_path, LogSink& log,
                            const std::function<void()>& before_run);

// A run the user asked for: it sends whatever the engine's state, and its
// answer counts as a check's would.
TRunOutcome UpdateAndRemember(TUpdateClient& client,
                              const std::optional<std::string>& server_argument,
                              TKeepCurrent& engine, const std::string& memory_path, LogSink& log);

// The line that tells why automatic updates stopped.
std::string PausedLine(const TKeepCurrent& engine);
// The line that tells which update the service confirmed, and when.
std::string ConfirmedLine(const TLastUpdate& confirmed);
// Keep-current's state in a few words, for the tray icon's tip: what is
// confirmed since when, why updates stopped, or when they try again.
std::string KeepCurrentState(const TKeepCurrent& engine);
// Why an automatic update confirmed nothing, in a few words.
std::string FailureText(const TRunOutcome& outcome);

#endif  // KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTRUN_H_
