#include "update/keepcurrent/KeepCurrent.h"

#include <algorithm>

#include "update/run/UpdateRun.h"
#include "update/service/HttpStatus.h"
#include "update/service/ResultCodes.h"
#include "update/text/LenientInteger.h"

namespace {

// After this many failures the wait has grown to its longest.
constexpr int kDoublings = 6;

// Answers that mean the account or the settings are wrong.
constexpr int kFatalCodes[] = {1002, 1003, 1004, 1013, 1014, 1020};

// The same update: everything but when it was confirmed.
bool SameUpdate(const TLastUpdate& a, const TLastUpdate& b) {
  return a.server == b.server && a.user_name == b.user_name && a.address == b.address &&
         a.protocol == b.protocol && a.host_names == b.host_names;
}

std::int64_t WallSeconds(TWallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::optional<std::int64_t> CheckEverySeconds(const TClientSettings& settings) {
  const int seconds = ParseLenientInteger(settings.CheckEvery);
  if (seconds <= 0) return std::nullopt;
  return std::max<std::int64_t>(seconds, kShortestCheckEverySeconds);
}

TAnswerKind ClassifyAnswer(const TRunOutcome& outcome) {
  if (outcome.dyndns2_verdict) {
    switch (*outcome.dyndns2_verdict) {
      case TDyndns2Verdict::kConfirmed:
        return TAnswerKind::kConfirmed;
      case TDyndns2Verdict::kFatal:
        return TAnswerKind::kFatal;
      case TDyndns2Verdict::kProviderTrouble:
        return TAnswerKind::kProviderTrouble;
      case TDyndns2Verdict::kFailed:
        return TAnswerKind::kOther;
    }
  }
  if (ServiceConfirmedUpdate(outcome)) return TAnswerKind::kConfirmed;
  if (outcome.http_status == kHttpOk && std::find(std::begin(kFatalCodes), std::end(kFatalCodes),
                                                  outcome.result_code) != std::end(kFatalCodes)) {
    return TAnswerKind::kFatal;
  }
  return TAnswerKind::kOther;
}

TKeepCurrent::TKeepCurrent(std::int64_t check_every_seconds, std::optional<TLastUpdate> remembered,
                           TSteadyTime now)
    : check_every_(std::chrono::seconds(check_every_seconds)),
      remembered_(std::move(remembered)),
      scheduled_at_(now) {}

void TKeepCurrent::SetCheckEvery(std::int64_t seconds) {
  check_every_ = std::chrono::seconds(seconds);
}

TSteadyTime TKeepCurrent::NextCheckAt() const {
  if (!change_pending_) return scheduled_at_;
  TSteadyTime change_due = last_change_at_ + kAddressSettle;
  if (last_change_check_at_) {
    change_due = std::max(change_due, *last_change_check_at_ + kChangeCheckFloor);
  }
  return std::min(scheduled_at_, change_due);
}

void TKeepCurrent::AddressesChanged(TSteadyTime now) {
  change_pending_ = true;
  last_change_at_ = now;
}

void TKeepCurrent::CheckMade(TSteadyTime now) {
  if (change_pending_) last_change_check_at_ = now;
  change_pending_ = false;
  scheduled_at_ = now + check_every_;
}

void TKeepCurrent::Postpone(TSteadyTime now) { CheckMade(now); }

void TKeepCurrent::FoundNoAddress(TSteadyTime now) {
  CheckMade(now);
  no_address_ = true;
}

void TKeepCurrent::Remember(const std::optional<TLastUpdate>& record, TWallTime now) {
  // A damaged or missing file knows less than this program does.
  if (!record) return;
  // The time this program already took for "now" stands, so that a record
  // from the future ages from the moment it was first seen.
  if (remembered_ && record->confirmed_at > WallSeconds(now) && SameUpdate(*remembered_, *record)) {
    return;
  }
  remembered_ = record;
}

bool TKeepCurrent::Confirmed(const TLastUpdate& update, TWallTime now) {
  if (!remembered_ || !SameUpdate(*remembered_, update)) return false;
  // A time ahead of the clock says the clock was stepped back since: it
  // counts as now, whatever the clock did.
  const std::int64_t now_seconds = WallSeconds(now);
  if (remembered_->confirmed_at > now_seconds) remembered_->confirmed_at = now_seconds;
  // A dyndns2 update is never renewed unasked: a redundant one gets the
  // host blocked, so only a start without memory or a click repeats it.
  if (!remembered_->protocol.empty()) return true;
  return std::chrono::seconds(now_seconds - remembered_->confirmed_at) < kConfirmationKept;
}

TCheckDecision TKeepCurrent::Decide(const TCheckFacts& facts, TNow now) {
  CheckMade(now.steady);
  no_address_ = false;
  if (paused_) {
    if (facts.settings_digest == paused_digest_) return TCheckDecision::kPaused;
    paused_ = false;
  }
  if (Confirmed(TLastUpdate{facts.server, facts.user_name, facts.address, 0, facts.protocol,
                            facts.host_names},
                now.wall)) {
    // Confirmed, perhaps by another program of this user: nothing is owed.
    failures_ = 0;
    return TCheckDecision::kAlreadyConfirmed;
  }
  if (failures_ > 0 && now.steady < retry_at_) {
    scheduled_at_ = std::min(scheduled_at_, retry_at_);
    return TCheckDecision::kBackingOff;
  }
  return TCheckDecision::kSend;
}

void TKeepCurrent::UserAskedForUpdate() { paused_ = false; }

TRunVerdict TKeepCurrent::RunEnded(const TRunOutcome& outcome, TNow now) {
  switch (ClassifyAnswer(outcome)) {
    case TAnswerKind::kConfirmed:
      failures_ = 0;
      paused_ = false;
      remembered_ = TLastUpdate{outcome.ServerHost,    outcome.UserName, outcome.IPAddressText,
                                WallSeconds(now.wall), outcome.protocol, outcome.host_names};
      return TRunVerdict::kConfirmed;
    case TAnswerKind::kFatal:
      paused_ = true;
      paused_digest_ = outcome.settings_digest;
      paused_because_ = outcome.result_text;
      return TRunVerdict::kPaused;
    case TAnswerKind::kOther:
    case TAnswerKind::kProviderTrouble:
      break;
  }
  // A requested run that failed to send what the service already has
  // leaves nothing owed: no retry is promised that a check would not make.
  if (Confirmed(TLastUpdate{outcome.ServerHost, outcome.UserName, outcome.IPAddressText, 0,
                            outcome.protocol, outcome.host_names},
                now.wall)) {
    failures_ = 0;
    return TRunVerdict::kStillConfirmed;
  }
  TMillis wait = failures_ >= kDoublings
                     ? kLongestRetry
                     : std::min<TMillis>(kFirstRetry * (1 << failures_), kLongestRetry);
  if (ClassifyAnswer(outcome) == TAnswerKind::kProviderTrouble) {
    wait = std::max(wait, kProviderTroubleWait);
  }
  ++failures_;
  retry_at_ = now.steady + wait;
  scheduled_at_ = std::min(scheduled_at_, retry_at_);
  return TRunVerdict::kRetrying;
}

std::optional<TSteadyTime> TKeepCurrent::RetryAt() const {
  if (failures_ == 0) return std::nullopt;
  return retry_at_;
}
