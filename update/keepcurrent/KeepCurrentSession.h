// One keep-current session, as the window and the command both keep it: the
// engine, the memory file it shares with the user's other programs, and the
// lines it writes. Checks and runs go through it; the front ends only choose
// the thread it runs on and carry its timing out. It is used by one thread
// at a time: the window hands it to its worker for a job and takes it back
// with the job's end.
#ifndef KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTSESSION_H_
#define KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTSESSION_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/keepcurrent/KeepCurrent.h"
#include "update/run/UpdateRun.h"
#include "update/text/LogSink.h"
#include "update/time/Clocks.h"

// How a check or a run of the session ended.
struct TSessionStep {
  // The settings do not ask for keep-current (and the session has no
  // interval of its own): the check decided nothing.
  bool off = false;
  // The settings file could not be read: its error's message.
  std::optional<std::string> settings_error;
  // A check found no address worth sending, and sent nothing; `placeholder`
  // when the address source gave 0.0.0.0, "no address", which a run the user
  // asks for still sends.
  bool found_no_address = false;
  bool found_placeholder = false;
  // What a check that found an address decided.
  std::optional<TCheckDecision> decision;
  // The run that was made, and what its answer means.
  std::optional<TRunOutcome> outcome;
  std::optional<TRunVerdict> verdict;
  // The memory file could not be written, told the first time only until a
  // write succeeds again: the path and the reason.
  std::optional<std::string> memory_failure;
};

class TKeepCurrentSession {
 public:
  using TClock = std::function<TNow()>;

  // What the service confirms is kept in the file at `memory_path` (none
  // when empty). `check_every_seconds` is the interval when the settings
  // name none; without it keep-current is on only while they name one.
  TKeepCurrentSession(std::string memory_path, std::optional<std::int64_t> check_every_seconds,
                      TClock clock = ReadClocks);

  // The command's own lines: one when keeping starts, one after a day
  // without news, and, when `every_check`, one for each check's decision.
  void TellProgress(bool every_check);

  // One check: finds the address the run would report, the run's own way,
  // and, when it is worth sending and the engine says so, makes the normal
  // run, calling `before_run` first (when given). Deciding, sending and
  // remembering happen under the memory file's lock, with the file read
  // afresh, so that one change gives one update from all of the user's
  // programs together. An address of 0.0.0.0 is none: automatic updates
  // never send it.
  TSessionStep Check(TUpdateClient& client, const std::optional<std::string>& server_argument,
                     LogSink& log, const std::function<void()>& before_run = {});
  // A run the user asked for: it sends whatever the engine's state, and
  // its answer counts as a check's would.
  TSessionStep RequestedRun(TUpdateClient& client,
                            const std::optional<std::string>& server_argument, LogSink& log);

  void AddressesChanged();
  // Whether keep-current is on: the settings asked for it at the last check.
  bool On() const { return engine_.has_value(); }
  // None while keep-current is off.
  std::optional<TSteadyTime> NextCheckAt() const;
  // Keep-current's state for the tray icon's tip; empty while it is off.
  std::string StateText() const;
  // The confirmed update's line, when there is one.
  std::optional<std::string> ConfirmedText() const;
  TNow Now() const { return clock_(); }

 private:
  // After a run: the engine's verdict, the memory file, the lines.
  void RunEnded(TSessionStep& step, bool requested, LogSink& log);
  void ReadMemory();

  const std::string memory_path_;
  const std::optional<std::int64_t> default_check_every_;
  const TClock clock_;
  std::optional<TKeepCurrent> engine_;
  bool memory_failure_told_ = false;
  bool tell_progress_ = false;
  bool tell_every_check_ = false;
  bool told_start_ = false;
  // When a line last went to the log (or the first check began), for the
  // day-without-news line.
  std::optional<TSteadyTime> last_news_at_;
};

#endif  // KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENTSESSION_H_
