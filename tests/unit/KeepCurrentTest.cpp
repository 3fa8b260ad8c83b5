// Keep-current's decisions, with a clock the test turns: when checks come,
// which of them send, and what each kind of answer does to the next ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/keepcurrent/KeepCurrent.h"

namespace {

constexpr TMillis kSecond{1000};
constexpr TMillis kMinute = 60 * kSecond;
constexpr TMillis kDay = 24 * 60 * kMinute;

// Both clocks as the test sets them: they run together unless a case steps
// the wall clock.
constexpr TSteadyTime kSteadyStart{std::chrono::hours(1000)};
constexpr TWallTime kWallStart{std::chrono::seconds(1'800'000'000)};
constexpr TNow kStart{kSteadyStart, kWallStart};

constexpr TNow operator+(TNow now, TMillis later) { return {now.steady + later, now.wall + later}; }
constexpr TNow operator-(TNow now, TMillis earlier) {
  return {now.steady - earlier, now.wall - earlier};
}
// The clocks when the steady one shows `steady`.
TNow At(TSteadyTime steady) {
  return kStart + std::chrono::duration_cast<TMillis>(steady - kSteadyStart);
}

const TCheckFacts kHere{"members.example.net", "alice", "198.51.100.7", 1};

TRunOutcome Answer(int status, int code, const std::string& text = "") {
  TRunOutcome outcome;
  outcome.ServerHost = kHere.server;
  outcome.UserName = kHere.user_name;
  outcome.IPAddressText = kHere.address;
  outcome.connected = status != 0;
  outcome.http_status = status;
  outcome.result_code = code;
  outcome.result_text = text;
  outcome.settings_digest = kHere.settings_digest;
  return outcome;
}

TLastUpdate Confirmed(TNow at) {
  return {kHere.server, kHere.user_name, kHere.address,
          std::chrono::duration_cast<std::chrono::seconds>(at.wall.time_since_epoch()).count()};
}

TEST(KeepCurrentTest, CheckEveryIsReadLikeUseIpWithATenSecondFloor) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {{"", std::nullopt},    {"0", std::nullopt}, {"-5", std::nullopt},
                        {"abc", std::nullopt}, {"1", 10},           {"10", 10},
                        {"300", 300},          {" 600", 600},       {"0x3C", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TClientSettings settings;
    settings.CheckEvery = c.value;
    EXPECT_EQ(CheckEverySeconds(settings), c.expected);
  }
}

TEST(KeepCurrentTest, AnswersAreConfirmedFatalOrOther) {
  struct Case {
    int status;
    int code;
    TAnswerKind expected;
  };
  const Case cases[] = {
      {200, 1015, TAnswerKind::kConfirmed}, {200, 1017, TAnswerKind::kConfirmed},
      {200, 1002, TAnswerKind::kFatal},     {200, 1003, TAnswerKind::kFatal},
      {200, 1004, TAnswerKind::kFatal},     {200, 1013, TAnswerKind::kFatal},
      {200, 1014, TAnswerKind::kFatal},     {200, 1020, TAnswerKind::kFatal},
      {200, 1010, TAnswerKind::kOther},     {200, 0, TAnswerKind::kOther},
      {404, 1015, TAnswerKind::kOther},     {500, 1014, TAnswerKind::kOther},
      {0, 0, TAnswerKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.code));
    EXPECT_EQ(ClassifyAnswer(Answer(c.status, c.code)), c.expected);
  }
}

TEST(KeepCurrentTest, AConfirmedUpdateIsNotSentAgainForTwentyFiveDays) {
  struct Case {
    const char* name;
    TCheckFacts facts;
    TMillis confirmed_ago;
    TCheckDecision expected;
  };
  const Case cases[] = {
      {"same, just now", kHere, TMillis(0), TCheckDecision::kAlreadyConfirmed},
      {"same, 24 days ago", kHere, 24 * kDay, TCheckDecision::kAlreadyConfirmed},
      {"same, 25 days ago", kHere, 25 * kDay, TCheckDecision::kSend},
      // The wall clock was stepped back since: the time counts as now.
      {"same, in the future", kHere, -kDay, TCheckDecision::kAlreadyConfirmed},
      {"same, years in the future", kHere, -3000 * kDay, TCheckDecision::kAlreadyConfirmed},
      {"another address",
       {kHere.server, kHere.user_name, "198.51.100.8", 1},
       TMillis(0),
       TCheckDecision::kSend},
      {"another user", {kHere.server, "bob", kHere.address, 1}, TMillis(0), TCheckDecision::kSend},
      {"another server",
       {"127.0.0.1:8080", kHere.user_name, kHere.address, 1},
       TMillis(0),
       TCheckDecision::kSend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeepCurrent engine(300, Confirmed(kStart - c.confirmed_ago), kSteadyStart);
    EXPECT_EQ(engine.Decide(c.facts, kStart), c.expected);
  }
  TKeepCurrent nothing_remembered(300, std::nullopt, kSteadyStart);
  EXPECT_EQ(nothing_remembered.Decide(kHere, kStart), TCheckDecision::kSend);
}

// A time from the future ages from the moment it was first seen: it is
// renewed 25 days later, however far ahead it lay and however often the
// memory file gives it again.
TEST(KeepCurrentTest, ARememberedTimeInTheFutureAgesFromWhenItWasSeen) {
  const TLastUpdate ahead = Confirmed(kStart + 30 * kDay);
  TKeepCurrent engine(300, ahead, kSteadyStart);
  EXPECT_EQ(engine.Decide(kHere, kStart), TCheckDecision::kAlreadyConfirmed);
  engine.Remember(ahead, (kStart + 24 * kDay).wall);
  EXPECT_EQ(engine.Decide(kHere, kStart + 24 * kDay), TCheckDecision::kAlreadyConfirmed);
  engine.Remember(ahead, (kStart + 25 * kDay).wall);
  EXPECT_EQ(engine.Decide(kHere, kStart + 25 * kDay), TCheckDecision::kSend);
}

// Schedules follow the steady clock alone: the wall clock stepped back an
// hour or forward 30 days moves no check.
TEST(KeepCurrentTest, ChecksFollowTheSteadyClockWhateverTheWallClockDoes) {
  const TMillis steps[] = {-std::chrono::hours(1), 30 * kDay, TMillis(0)};
  for (const TMillis step : steps) {
    SCOPED_TRACE(step.count());
    TKeepCurrent engine(10, Confirmed(kStart), kSteadyStart);
    TNow now = kStart;
    for (int check = 0; check < 5; ++check) {
      ASSERT_EQ(engine.NextCheckAt(), now.steady);
      engine.Decide(kHere, now);
      now = now + 10 * kSecond;
      if (check == 1) now.wall += step;
    }
    EXPECT_EQ(engine.NextCheckAt(), now.steady);
  }
}

TEST(KeepCurrentTest, ChecksComeAtStartEveryIntervalAndSoonAfterAddressChanges) {
  TKeepCurrent engine(300, std::nullopt, kSteadyStart);
  EXPECT_EQ(engine.NextCheckAt(), kSteadyStart);
  engine.Decide(kHere, kStart);
  EXPECT_EQ(engine.NextCheckAt(), kSteadyStart + 300 * kSecond);

  // A burst of notifications gives one check, within two seconds of the first.
  const TSteadyTime burst = kSteadyStart + 20 * kSecond;
  engine.AddressesChanged(burst);
  engine.AddressesChanged(burst + TMillis(200));
  engine.AddressesChanged(burst + TMillis(400));
  EXPECT_GT(engine.NextCheckAt(), burst);
  EXPECT_LE(engine.NextCheckAt(), burst + 2 * kSecond);
  const TSteadyTime checked = engine.NextCheckAt();
  engine.Decide(kHere, At(checked));
  EXPECT_EQ(engine.NextCheckAt(), checked + 300 * kSecond);

  engine.SetCheckEvery(60);
  engine.Decide(kHere, kStart + kDay);
  EXPECT_EQ(engine.NextCheckAt(), kSteadyStart + kDay + kMinute);
}

// Addresses that keep flapping bring checks only once they have been quiet
// for a second, no closer than the floor to the last such check; the
// interval's checks come as they are due.
TEST(KeepCurrentTest, FlappingAddressesBringAtMostOneCheckPerFloor) {
  struct Case {
    const char* name;
    TMillis flip_every;
    std::int64_t check_every_seconds;
    int most_checks_in_a_minute;
  };
  const Case cases[] = {
      // 2,002 flips in a minute: never quiet, only the interval's checks.
      {"continuous, interval 60 s", TMillis(30), 60, 1},
      {"continuous, interval 10 s", TMillis(30), 10, 6},
      // Quiet for a second and a half between flips: the floor holds them.
      {"every 1.5 s, interval 300 s", TMillis(1500), 300, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeepCurrent engine(c.check_every_seconds, std::nullopt, kSteadyStart);
    engine.Decide(kHere, kStart);
    int checks = 0;
    TSteadyTime next_flip = kSteadyStart + c.flip_every;
    const TSteadyTime end = kSteadyStart + kMinute + kSecond;
    // The loop's "now" walks from event to event, as the command's does.
    for (;;) {
      const TSteadyTime check = engine.NextCheckAt();
      if (std::min(check, next_flip) >= end) break;
      if (check <= next_flip) {
        engine.Decide(kHere, At(check));
        ++checks;
      } else {
        engine.AddressesChanged(next_flip);
        next_flip += c.flip_every;
      }
    }
    EXPECT_LE(checks, c.most_checks_in_a_minute);
    EXPECT_GE(checks, 1);
  }
}

TEST(KeepCurrentTest,
     AChangeAfterQuietGetsItsCheckWithinTwoSecondsAndTheFloorMovesNoScheduledCheck) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  engine.Decide(kHere, kStart);
  // A change-driven check just now.
  engine.AddressesChanged(kSteadyStart + TMillis(500));
  const TSteadyTime first = engine.NextCheckAt();
  EXPECT_LE(first, kSteadyStart + 2 * kSecond);
  engine.Decide(kHere, At(first));
  // Another change at once waits for the floor, but the interval's check,
  // due sooner, stays where it was.
  engine.AddressesChanged(first + TMillis(100));
  EXPECT_EQ(engine.NextCheckAt(), first + 10 * kSecond);
  engine.SetCheckEvery(300);
  engine.Decide(kHere, At(first));
  engine.AddressesChanged(first + TMillis(100));
  EXPECT_EQ(engine.NextCheckAt(), first + kChangeCheckFloor);
}

TEST(KeepCurrentTest, ACheckWithoutAnAddressSendsNothingAndSaysSoUntilOneIsFound) {
  TKeepCurrent engine(60, std::nullopt, kSteadyStart);
  engine.FoundNoAddress(kSteadyStart);
  EXPECT_TRUE(engine.LastCheckFoundNoAddress());
  EXPECT_EQ(engine.NextCheckAt(), kSteadyStart + kMinute);
  EXPECT_EQ(engine.Decide(kHere, kStart + kMinute), TCheckDecision::kSend);
  EXPECT_FALSE(engine.LastCheckFoundNoAddress());
}

TEST(KeepCurrentTest, FailuresBackOffFromAMinuteDoublingToAnHourUntilAConfirmation) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  TNow now = kStart;
  const int waits[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (const int minutes : waits) {
    SCOPED_TRACE(minutes);
    const TMillis wait = minutes * kMinute;
    ASSERT_EQ(engine.Decide(kHere, now), TCheckDecision::kSend);
    EXPECT_EQ(engine.RunEnded(Answer(0, 0), now), TRunVerdict::kRetrying);
    EXPECT_EQ(engine.RetryAt(), now.steady + wait);
    // Checks go on every interval meanwhile, and none of them sends.
    EXPECT_EQ(engine.Decide(kHere, now + 10 * kSecond), TCheckDecision::kBackingOff);
    EXPECT_EQ(engine.Decide(kHere, now + wait - TMillis(1)), TCheckDecision::kBackingOff);
    EXPECT_LE(engine.NextCheckAt(), now.steady + wait);
    now = now + wait;
  }
  ASSERT_EQ(engine.Decide(kHere, now), TCheckDecision::kSend);
  EXPECT_EQ(engine.RunEnded(Answer(200, 1015), now), TRunVerdict::kConfirmed);
  EXPECT_EQ(engine.RetryAt(), std::nullopt);
  ASSERT_TRUE(engine.Remembered());
  EXPECT_EQ(*engine.Remembered(), Confirmed(now));

  // The next failure starts again from a minute.
  const TCheckFacts moved{kHere.server, kHere.user_name, "198.51.100.9", 1};
  ASSERT_EQ(engine.Decide(moved, now + kMinute), TCheckDecision::kSend);
  TRunOutcome failed = Answer(404, 0);
  failed.IPAddressText = moved.address;
  engine.RunEnded(failed, now + kMinute);
  EXPECT_EQ(engine.RetryAt(), (now + 2 * kMinute).steady);
}

// After a run the user asked for failed, the retry the engine promises is
// one a check makes, and none is promised when the service already has
// what the run tried to send.
TEST(KeepCurrentTest, AFailedRequestedRunPromisesOnlyTheRetryThatHappens) {
  struct Case {
    const char* name;
    std::optional<TLastUpdate> remembered;
    TRunVerdict verdict;
    TCheckDecision at_retry;
  };
  const Case cases[] = {
      {"already confirmed", Confirmed(kStart - kDay), TRunVerdict::kStillConfirmed,
       TCheckDecision::kAlreadyConfirmed},
      {"nothing confirmed", std::nullopt, TRunVerdict::kRetrying, TCheckDecision::kSend},
      {"confirmed long ago", Confirmed(kStart - 26 * kDay), TRunVerdict::kRetrying,
       TCheckDecision::kSend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeepCurrent engine(300, c.remembered, kSteadyStart);
    // The interval's check came shortly before.
    engine.Decide(kHere, kStart - 10 * kSecond);
    engine.UserAskedForUpdate();
    EXPECT_EQ(engine.RunEnded(Answer(0, 0), kStart), c.verdict);
    if (c.verdict == TRunVerdict::kRetrying) {
      ASSERT_TRUE(engine.RetryAt());
      EXPECT_EQ(engine.NextCheckAt(), *engine.RetryAt());
    } else {
      EXPECT_EQ(engine.RetryAt(), std::nullopt);
    }
    EXPECT_EQ(engine.Decide(kHere, kStart + kFirstRetry), c.at_retry);
  }
}

// What another program of this user confirmed counts here too.
TEST(KeepCurrentTest, AnUpdateAnotherProgramConfirmedIsNotSentAgain) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  engine.Remember(std::nullopt, kWallStart);
  EXPECT_EQ(engine.Decide(kHere, kStart), TCheckDecision::kSend);
  EXPECT_EQ(engine.RunEnded(Answer(0, 0), kStart), TRunVerdict::kRetrying);
  engine.Remember(Confirmed(kStart + kSecond), (kStart + kSecond).wall);
  EXPECT_EQ(engine.Decide(kHere, kStart + 10 * kSecond), TCheckDecision::kAlreadyConfirmed);
  // And the back-off it was in is over: nothing is owed.
  EXPECT_EQ(engine.RetryAt(), std::nullopt);
}

TEST(KeepCurrentTest, AFatalAnswerStopsAutomaticUpdatesUntilTheSettingsChangeOrTheUserAsks) {
  struct Case {
    const char* name;
    bool user_asks;
    std::optional<std::uint64_t> digest_after;
    TCheckDecision expected;
  };
  const Case cases[] = {
      {"nothing changed", false, 1, TCheckDecision::kPaused},
      {"settings changed", false, 2, TCheckDecision::kSend},
      {"settings file gone", false, std::nullopt, TCheckDecision::kSend},
      {"Update Now", true, 1, TCheckDecision::kSend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeepCurrent engine(10, std::nullopt, kSteadyStart);
    ASSERT_EQ(engine.Decide(kHere, kStart), TCheckDecision::kSend);
    EXPECT_EQ(engine.RunEnded(Answer(200, 1002, "Incorrect password entered"), kStart),
              TRunVerdict::kPaused);
    EXPECT_TRUE(engine.Paused());
    EXPECT_EQ(engine.PausedBecause(), "Incorrect password entered");
    // Days of checks, and none of them sends.
    EXPECT_EQ(engine.Decide(kHere, kStart + kDay), TCheckDecision::kPaused);

    if (c.user_asks) engine.UserAskedForUpdate();
    TCheckFacts after = kHere;
    after.settings_digest = c.digest_after;
    EXPECT_EQ(engine.Decide(after, kStart + 2 * kDay), c.expected);
  }
}

// A dyndns2 check: the same account, with its protocol and host names.
TCheckFacts Dyndns2Here(const std::string& host_names = "home.example.net,office.example.net") {
  TCheckFacts facts = kHere;
  facts.protocol = "dyndns2";
  facts.host_names = host_names;
  return facts;
}

TRunOutcome Dyndns2Answer(TDyndns2Verdict verdict, const std::string& why = "") {
  TRunOutcome outcome = Answer(verdict == TDyndns2Verdict::kFatal ? 401 : 200, 0, why);
  outcome.protocol = "dyndns2";
  outcome.host_names = Dyndns2Here().host_names;
  outcome.dyndns2_verdict = verdict;
  return outcome;
}

TEST(KeepCurrentTest, Dyndns2AnswersAreConfirmedFatalTroubleOrOther) {
  struct Case {
    TDyndns2Verdict verdict;
    TAnswerKind expected;
  };
  const Case cases[] = {
      {TDyndns2Verdict::kConfirmed, TAnswerKind::kConfirmed},
      {TDyndns2Verdict::kFatal, TAnswerKind::kFatal},
      {TDyndns2Verdict::kProviderTrouble, TAnswerKind::kProviderTrouble},
      {TDyndns2Verdict::kFailed, TAnswerKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    EXPECT_EQ(ClassifyAnswer(Dyndns2Answer(c.verdict)), c.expected);
  }
}

// Providers block a host name that gets the same update again: only a
// start without memory or the user's click may send one.
TEST(KeepCurrentTest, ADyndns2ConfirmationIsNeverRenewedAutomatically) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  ASSERT_EQ(engine.Decide(Dyndns2Here(), kStart), TCheckDecision::kSend);
  ASSERT_EQ(engine.RunEnded(Dyndns2Answer(TDyndns2Verdict::kConfirmed), kStart),
            TRunVerdict::kConfirmed);
  for (const TMillis later : {10 * kSecond, kDay, 25 * kDay, 400 * kDay}) {
    SCOPED_TRACE(later.count());
    EXPECT_EQ(engine.Decide(Dyndns2Here(), kStart + later), TCheckDecision::kAlreadyConfirmed);
  }
  // A restart with the memory file sends nothing either.
  TKeepCurrent restarted(10, engine.Remembered(), (kStart + 30 * kDay).steady);
  EXPECT_EQ(restarted.Decide(Dyndns2Here(), kStart + 30 * kDay), TCheckDecision::kAlreadyConfirmed);

  // The memory counts for the same protocol and host names only.
  struct Case {
    const char* name;
    TCheckFacts facts;
  };
  TCheckFacts service_own = kHere;
  const Case others[] = {{"fewer host names", Dyndns2Here("home.example.net")},
                         {"the service's own protocol", service_own}};
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restarted.Decide(c.facts, kStart + 30 * kDay), TCheckDecision::kSend);
  }
}

TEST(KeepCurrentTest, ProviderTroubleKeepsAutomaticUpdatesAwayForThirtyMinutesThenBacksOff) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  TNow now = kStart;
  // At least 30 minutes, then the usual doubling where it is longer.
  const int waits[] = {30, 30, 30, 30, 30, 32, 60, 60};
  for (const int wait : waits) {
    SCOPED_TRACE(wait);
    ASSERT_EQ(engine.Decide(Dyndns2Here(), now), TCheckDecision::kSend);
    EXPECT_EQ(engine.RunEnded(Dyndns2Answer(TDyndns2Verdict::kProviderTrouble), now),
              TRunVerdict::kRetrying);
    EXPECT_EQ(engine.RetryAt(), now.steady + wait * kMinute);
    for (TNow check = now + 10 * kSecond; check.steady < now.steady + wait * kMinute;
         check = check + kMinute) {
      ASSERT_EQ(engine.Decide(Dyndns2Here(), check), TCheckDecision::kBackingOff);
    }
    now = now + wait * kMinute;
  }
  // A plain failure after the trouble goes back to the usual waits.
  ASSERT_EQ(engine.Decide(Dyndns2Here(), now), TCheckDecision::kSend);
  engine.RunEnded(Dyndns2Answer(TDyndns2Verdict::kFailed), now);
  EXPECT_EQ(engine.RetryAt(), now.steady + 60 * kMinute);
}

TEST(KeepCurrentTest, AFatalDyndns2AnswerPausesUntilTheSettingsChange) {
  TKeepCurrent engine(10, std::nullopt, kSteadyStart);
  ASSERT_EQ(engine.Decide(Dyndns2Here(), kStart), TCheckDecision::kSend);
  engine.RunEnded(Dyndns2Answer(TDyndns2Verdict::kFatal, "wrong user name or password"), kStart);
  EXPECT_EQ(engine.PausedBecause(), "wrong user name or password");
  EXPECT_EQ(engine.Decide(Dyndns2Here(), kStart + kDay), TCheckDecision::kPaused);
  TCheckFacts edited = Dyndns2Here();
  edited.settings_digest = 2;
  EXPECT_EQ(engine.Decide(edited, kStart + kDay + kSecond), TCheckDecision::kSend);
}

}  // namespace
