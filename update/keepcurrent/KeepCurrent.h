// Keep-current: when to check the address, whether a check sends an update,
// and how long to hold back after answers that confirmed none. Fed with the
// checks' findings, the runs' outcomes and the time; it does nothing itself,
// the keep-current session carries its decisions out.
#ifndef KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_
#define KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "update/run/RunOutcome.h"
#include "update/settings/ClientSettings.h"
#include "update/state/LastUpdate.h"
#include "update/time/Clocks.h"

constexpr std::int64_t kShortestCheckEverySeconds = 10;
constexpr std::int64_t kCommandCheckEverySeconds = 300;
// Services forget an update that is not renewed now and then.
constexpr TMillis kConfirmationKept = std::chrono::hours(25 * 24);
constexpr TMillis kFirstRetry = std::chrono::minutes(1);
constexpr TMillis kLongestRetry = std::chrono::hours(1);
// Providers in trouble ask clients to stay away at least this long.
constexpr TMillis kProviderTroubleWait = std::chrono::minutes(30);
// Interfaces change in bursts (an address goes, another comes): one check
// once they have been quiet this long.
constexpr TMillis kAddressSettle{1000};
// However the addresses flap, checks they bring follow each other no
// closer than this; the interval's own checks come as they are due.
constexpr TMillis kChangeCheckFloor{10000};

// The seconds between checks that `settings` ask for, none when they do not
// ask for keep-current.
std::optional<std::int64_t> CheckEverySeconds(const TClientSettings& settings);

enum class TAnswerKind {
  kConfirmed,  // the service points the name here now
  kFatal,      // the account or the settings are wrong: asking again cannot help
  kOther,      // no connection, an HTTP error, any other code: try again later
  // The provider says it is in trouble: try again later, not before
  // kProviderTroubleWait.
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

// What a run's answer means for the updates to come.
enum class TRunVerdict {
  kConfirmed,       // remembered: the caller keeps it
  kPaused,          // a fatal answer: automatic updates wait for new settings
  kRetrying,        // nothing confirmed: RetryAt() says when automatic updates try again
  kStillConfirmed,  // nothing confirmed, but what the run sent was confirmed lately
};

class TKeepCurrent {
 public:
  TKeepCurrent(std::int64_t check_every_seconds, std::optional<TLastUpdate> remembered,
               TSteadyTime now);

  void SetCheckEvery(std::int64_t seconds);
  TSteadyTime NextCheckAt() const;

  void AddressesChanged(TSteadyTime now);
  // A check could not be made (the settings could not be read): the next
  // one comes a full interval later.
  void Postpone(TSteadyTime now);
  // A check found no address worth sending: none is sent, and the next
  // check comes a full interval later.
  void FoundNoAddress(TSteadyTime now);
  // What the memory file holds now: another program of this user may have
  // confirmed an update since this one last looked.
  void Remember(const std::optional<TLastUpdate>& record, TWallTime now);
  // A check found `facts`: whether it sends. Schedules the next check from
  // `now`, the moment the check began, so that the time it took to find the
  // address counts within the interval.
  TCheckDecision Decide(const TCheckFacts& facts, TNow now);
  // "Update Now": its run sends whatever the state, and its answer counts.
  void UserAskedForUpdate();
  // A run ended, whoever started it.
  TRunVerdict RunEnded(const TRunOutcome& outcome, TNow now);

  const std::optional<TLastUpdate>& Remembered() const { return remembered_; }
  bool Paused() const { return paused_; }
  // What stopped the automatic updates: the service's message.
  const std::string& PausedBecause() const { return paused_because_; }
  // The last check found no address worth sending.
  bool LastCheckFoundNoAddress() const { return no_address_; }
  // When automatic updates may send again after failures; none while they may.
  std::optional<TSteadyTime> RetryAt() const;

 private:
  // True when the service confirmed `update` (its server, user name,
  // address, protocol and host names) within kConfirmationKept before `now`,
  // or at any time with another protocol than the service's own.
  bool Confirmed(const TLastUpdate& update, TWallTime now);
  void CheckMade(TSteadyTime now);

  TMillis check_every_;
  std::optional<TLastUpdate> remembered_;
  // The interval's next check, or a retry's when that comes sooner.
  TSteadyTime scheduled_at_;
  // An address came or went since the last check.
  bool change_pending_ = false;
  TSteadyTime last_change_at_;
  std::optional<TSteadyTime> last_change_check_at_;
  bool paused_ = false;
  std::optional<std::uint64_t> paused_digest_;
  std::string paused_because_;
  bool no_address_ = false;
  int failures_ = 0;
  TSteadyTime retry_at_;
};

#endif  // KESTRUNE_UPDATE_KEEPCURRENT_KEEPCURRENT_H_
