#include "update/keepcurrent/KeepCurrent.h"

#include <algorithm>

#include "update/service/ResultCodes.h"
#include "update/text/LenientInteger.h"

namespace {

constexpr int kHttpOk = 200;
constexpr TMillis kMillisPerSecond = 1000;

// Answers that mean the account or the settings are wrong.
constexpr int kFatalCodes[] = {1002, 1003, 1004, 1013, 1014, 1020};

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
                           TMillis now)
    : check_every_ms_(check_every_seconds * kMillisPerSecond),
      remembered_(std::move(remembered)),
      next_check_at_(now) {}

void TKeepCurrent::SetCheckEvery(std::int64_t seconds) {
  check_every_ms_ = seconds * kMillisPerSecond;
}

void TKeepCurrent::AddressesChanged(TMillis now) {
  next_check_at_ = std::min(next_check_at_, now + kAddressSettleMs);
}

TCheckDecision TKeepCurrent::Decide(const TCheckFacts& facts, TMillis now) {
  next_check_at_ = now + check_every_ms_;
  if (paused_) {
    if (facts.settings_digest == paused_digest_) return TCheckDecision::kPaused;
    paused_ = false;
  }
  if (remembered_ && remembered_->server == facts.server &&
      remembered_->user_name == facts.user_name && remembered_->address == facts.address &&
      remembered_->protocol == facts.protocol && remembered_->host_names == facts.host_names) {
    const TMillis confirmed_at = remembered_->confirmed_at * kMillisPerSecond;
    // A time ahead of the clock is one this clock cannot vouch for. A
    // dyndns2 update is never renewed unasked: a redundant one gets the
    // host blocked, so only a start without memory or a click repeats it.
    if (confirmed_at <= now &&
        (!facts.protocol.empty() || now - confirmed_at < kConfirmationKeptMs)) {
      return TCheckDecision::kAlreadyConfirmed;
    }
  }
  if (failures_ > 0 && now < retry_at_) {
    next_check_at_ = std::min(next_check_at_, retry_at_);
    return TCheckDecision::kBackingOff;
  }
  return TCheckDecision::kSend;
}

void TKeepCurrent::UserAskedForUpdate() { paused_ = false; }

bool TKeepCurrent::RunEnded(const TRunOutcome& outcome, TMillis now) {
  switch (ClassifyAnswer(outcome)) {
    case TAnswerKind::kConfirmed:
      failures_ = 0;
      paused_ = false;
      remembered_ = TLastUpdate{outcome.ServerHost,     outcome.UserName, outcome.IPAddressText,
                                now / kMillisPerSecond, outcome.protocol, outcome.host_names};
      return true;
    case TAnswerKind::kFatal:
      paused_ = true;
      paused_digest_ = outcome.settings_digest;
      paused_because_ = outcome.result_text;
      return false;
    case TAnswerKind::kOther:
    case TAnswerKind::kProviderTrouble: {
      TMillis wait =
          failures_ >= 6 ? kLongestRetryMs : std::min(kFirstRetryMs << failures_, kLongestRetryMs);
      if (ClassifyAnswer(outcome) == TAnswerKind::kProviderTrouble) {
        wait = std::max(wait, kProviderTroubleWaitMs);
      }
      ++failures_;
      retry_at_ = now + wait;
      next_check_at_ = std::min(next_check_at_, retry_at_);
      return false;
    }
  }
  return false;
}

std::optional<TMillis> TKeepCurrent::RetryAt() const {
  if (failures_ == 0) return std::nullopt;
  return retry_at_;
}
