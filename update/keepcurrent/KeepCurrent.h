// Keep-current: when to check the address, whether a check sends an update,
// and how long to hold back after answers that confirmed none. Fed with the
// checks' findings, the runs' outcomes and the time; it does nothing itself,
// the window and the command carry its decisions out.
#ifndef KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_
#define KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "update/run/UpdateRun.h"
#include "update/settings/ClientSettings.h"
#include "update/state/LastUpdate.h"

// Times are milliseconds since 1970-01-01 UTC: the remembered update's time
// is a wall-clock time, and one clock keeps the rules simple.
using TMillis = std::int64_t;

constexpr std::int64_t kShortestCheckEverySeconds = 10;
constexpr std::int64_t kCommandCheckEverySeconds = 300;
// Services forget an update that is not renewed now and then.
constexpr TMillis kConfirmationKeptMs = 25LL * 24 * 60 * 60 * 1000;
constexpr TMillis kFirstRetryMs = 60 * 1000;
constexpr TMillis kLongestRetryMs = 60 * 60 * 1000;
// Providers in trouble ask clients to stay away at least this long.
constexpr TMillis kProviderTroubleWaitMs = 30 * 60 * 1000;
// Interfaces change in bursts (an address goes, another comes): one check
// once they have settled.
constexpr TMillis kAddressSettleMs = 1000;

// The seconds between checks that `settings` ask for, none when they do not
// ask for keep-current.
std::optional<std::int64_t> CheckEverySeconds(const TClientSettings& settings);

enum class TAnswerKind {
  kConfirmed,  // the service points the name here now
  kFatal,      // the account or the settings are wrong: asking again cannot help
  kOther,      // no connection, an HTTP error, any other code: try again later
  // The provider says it is in trouble: try again later, not before
  // kProviderTroubleWaitMs.
  kProviderTrouble,
};
TAnswerKind ClassifyAnswer(const TRunOutcome& outcome);

// The update a check would send.
struct TCheckFacts {
  std::string server;
  std::string user_name;
  std::string address;
  std::optional<std::uint64_t> settings_digest;
  // With another protocol than the service's own: which, and the host
  // names it updates. A confirmation counts only for the same ones.
  std::string protocol = {};
  std::string host_names = {};
};

enum class TCheckDecision {
  // The service confirmed this update lately (with dyndns2: ever, since its
  // providers block hosts that repeat an update): nothing to send.
  kAlreadyConfirmed,
  kSend,
  kPaused,      // a fatal answer came, and the settings file has not changed since
  kBackingOff,  // an answer that confirmed nothing came too recently
};

class TKeepCurrent {
 public:
  TKeepCurrent(std::int64_t check_every_seconds, std::optional<TLastUpdate> remembered,
               TMillis now);

  void SetCheckEvery(std::int64_t seconds);
  TMillis NextCheckAt() const { return next_check_at_; }

  void AddressesChanged(TMillis now);
  // A check could not be made: the next one comes a full interval later.
  void Postpone(TMillis now) { next_check_at_ = now + check_every_ms_; }
  // A check found `facts`: whether it sends. Schedules the next check.
  TCheckDecision Decide(const TCheckFacts& facts, TMillis now);
  // "Update Now": its run sends whatever the state, and its answer counts.
  void UserAskedForUpdate();
  // A run ended, whoever started it. True when the remembered update
  // changed, for the caller to keep.
  bool RunEnded(const TRunOutcome& outcome, TMillis now);

  const std::optional<TLastUpdate>& Remembered() const { return remembered_; }
  bool Paused() const { return paused_; }
  // What stopped the automatic updates: the service's message.
  const std::string& PausedBecause() const { return paused_because_; }
  // When automatic updates may send again after failures; none while they may.
  std::optional<TMillis> RetryAt() const;

 private:
  TMillis check_every_ms_;
  std::optional<TLastUpdate> remembered_;
  TMillis next_check_at_;
  bool paused_ = false;
  std::optional<std::uint64_t> paused_digest_;
  std::string paused_because_;
  int failures_ = 0;
  TMillis retry_at_ = 0;
};

#endif  // KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_
