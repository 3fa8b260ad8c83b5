// Where the Linux front end's tray icon shows, driven by the events its bus
// and X server report, with a clock the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/TrayState.h"

namespace {

using TKind = TTrayEvent::TKind;

// Turns a set of orders into one line of text, empty when there are none. The parts come in the
// fixed order of the checks below, and the expected strings in the table must follow it:
// "reconnect 250, dock, hidden", never "hidden, dock".
std::string Describe(const TTrayOrders& orders) {
  std::vector<std::string> parts;
  if (orders.reconnect_in)
    parts.push_back("reconnect " + std::to_string(orders.reconnect_in->count()));
  if (orders.stop_retry) parts.push_back("stop retry");
  if (orders.register_item) parts.push_back("register");
  if (orders.retry_in) parts.push_back("retry " + std::to_string(orders.retry_in->count()));
  // Unset means no change, while a set false is an order of its own: undock here, hidden below.
  if (orders.dock) parts.push_back(*orders.dock ? "dock" : "undock");
  if (orders.shown) parts.push_back(*orders.shown ? "shown" : "hidden");
  if (orders.connect_bus) parts.push_back("connect");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The answer read from the watcher: whether it lists our item, then whether a host is registered
// with it. Only both together show the item there.
TTrayEvent Read(bool listed, bool host_registered) {
  return {TKind::kWatcherRead, listed, host_registered};
}

struct TStep {
  TTrayEvent event;
  std::string orders;
  // How far the clock moves before the event is handled; 0 keeps it at the time of the step
  // before.
  std::int64_t after_ms = 0;
};

struct TCase {
  const char* name;
  std::vector<TStep> steps;
};

// The steps of a row share one state, so each expectation rests on the steps above it. In the
// backoff row the first refusal gives "retry 50", a second one while that retry is pending gives
// nothing, and an unlisted item after the retry gives "retry 100". In the last row a drop after
// 1000 ms goes on to 100, but one after kSteadyListingMs starts again at 50.
const TCase kCases[] = {
    {"ListedItemShowsOnceAHostIsRegistered",
     {{{TKind::kBusConnected}, "register"},
      {Read(true, false), ""},
      {Read(true, true), "shown"},
      {Read(true, false), "hidden"}}},
    {"NoWatcherLeavesTheXTrayToDockIn",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kXTrayStarted}, ""},
      {{TKind::kWatcherGone}, "dock"},
      {{TKind::kDocked}, "shown"}}},
    {"XTrayWaitsForTheWatcherWhoseHostShowsTheItem",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kXTrayStarted}, ""},
      {Read(true, true), "shown"},
      {Read(true, false), "dock, hidden"},
      {{TKind::kDocked}, "shown"},
      {Read(true, true), "undock"}}},
    {"ShownInTheXTrayOnlyOnceEmbedded",
     {{{TKind::kBusConnectFailed}, ""},
      {{TKind::kXTrayStarted}, "dock"},
      {{TKind::kUndocked}, ""},
      {{TKind::kDocked}, "shown"},
      {{TKind::kXTrayGone}, "undock, hidden"},
      {{TKind::kDocked}, ""},
      {{TKind::kXTrayStarted}, "dock"},
      {{TKind::kDocked}, "shown"}}},
    {"ReplacedXTrayEmbedsAfresh",
     {{{TKind::kBusConnectFailed}, ""},
      {{TKind::kXTrayStarted}, "dock"},
      {{TKind::kDocked}, "shown"},
      {{TKind::kXTrayGone}, "undock, hidden"},
      {{TKind::kXTrayStarted}, "dock"},
      {{TKind::kDocked}, "shown"}}},
    {"LostBusHidesTheItemAndIsSoughtAgain",
     {{{TKind::kBusConnected}, "register"},
      {Read(true, true), "shown"},
      {{TKind::kBusLost}, "reconnect 250, hidden"},
      {Read(true, true), ""},
      {{TKind::kReconnectDue}, "connect", 250},
      {{TKind::kBusConnectFailed}, "reconnect 500"},
      {{TKind::kReconnectDue}, "connect", 500},
      {{TKind::kBusConnected}, "register"},
      {Read(true, true), "shown"}}},
    {"LostBusFallsBackToTheXTray",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kXTrayStarted}, ""},
      {Read(true, true), "shown"},
      {{TKind::kBusLost}, "reconnect 250, dock, hidden"},
      {{TKind::kDocked}, "shown"}}},
    {"NoBusAtStartIsNotWaitedFor", {{{TKind::kBusConnectFailed}, ""}}},
    {"RestartedWatcherIsAskedAgain",
     {{{TKind::kBusConnected}, "register"},
      {Read(true, true), "shown"},
      {{TKind::kWatcherGone}, "hidden"},
      {{TKind::kWatcherStarted}, "register"},
      {Read(true, true), "shown"}}},
    {"UnlistedItemIsRegisteredAgainWithBackoff",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kRegisterFailed}, "retry 50"},
      {{TKind::kRegisterFailed}, ""},
      {{TKind::kRetryDue}, "register", 50},
      {Read(false, true), "retry 100"},
      {{TKind::kRetryDue}, "register", 100},
      {Read(true, true), "shown"}}},
    {"WatcherGoneStopsTheRetry",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kRegisterFailed}, "retry 50"},
      {{TKind::kWatcherGone}, "stop retry"}}},
    {"ListingSteadyForAMinuteEarnsTheFullBudget",
     {{{TKind::kBusConnected}, "register"},
      {{TKind::kRegisterFailed}, "retry 50"},
      {{TKind::kRetryDue}, "register", 50},
      {Read(true, true), "shown"},
      {{TKind::kItemDropped}, "retry 100, hidden", 1000},
      {{TKind::kRetryDue}, "register", 100},
      {Read(true, true), "shown"},
      {{TKind::kItemDropped}, "retry 50, hidden", TTrayState::kSteadyListingMs.count()}}},
};

// GoogleTest finds this by its name and the argument's namespace, and prints the row's name
// instead of its raw bytes.
void PrintTo(const TCase& tray_case, std::ostream* out) { *out << tray_case.name; }

class TrayStateSequence : public testing::TestWithParam<TCase> {};

TEST_P(TrayStateSequence, GivesTheOrders) {
  TTrayState state;
  // Moves only by each step's after_ms, so the row with the steady minute takes no real time.
  TSteadyTime now{TMillis(1'000'000)};
  int step = 0;
  for (const TStep& each : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++step));
    now += TMillis(each.after_ms);
    // The whole text is compared, so an order too many fails the step just as a missing one does.
    EXPECT_EQ(Describe(state.Handle(each.event, now)), each.orders);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayStateSequence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) { return info.param.name; });

// A watcher that refuses, or lists the item and drops it at once, gets a
// bounded number of attempts however it goes about it.
TEST(TrayState, RetriesStayBoundedAcrossDrops) {
  for (const bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "dropped after listing" : "refused");
    TTrayState state;
    TSteadyTime now{TMillis(1'000'000)};
    // The registration on connecting is not a retry, so it is counted apart from the attempts in
    // the loop.
    int registrations = state.Handle({TKind::kBusConnected}, now).register_item ? 1 : 0;
    // The limit lies far above the budget: a state that never gave up would fail the count below
    // instead of looping forever.
    for (int turn = 0; turn < 10 * TTrayState::kMaxAttempts; ++turn) {
      TTrayOrders orders;
      if (drops) {
        // Listing and drop happen at the same moment, so no listing lasts long enough to renew the
        // budget.
        state.Handle(Read(true, true), now);
        orders = state.Handle({TKind::kItemDropped}, now);
      } else {
        orders = state.Handle({TKind::kRegisterFailed}, now);
      }
      // No retry ordered means that the state has given up.
      if (!orders.retry_in) break;
      // Moving by exactly the ordered delay makes the retry due on time, however the delays grow.
      now += *orders.retry_in;
      if (state.Handle({TKind::kRetryDue}, now).register_item) ++registrations;
    }
    // The first registration plus one for each attempt in the budget, the same for refusals and
    // drops.
    EXPECT_EQ(registrations, 1 + TTrayState::kMaxAttempts);
    // In the run with drops each listing had shown the item, so the last drop must have hidden it
    // again.
    EXPECT_FALSE(state.Shown());
  }
}

}  // namespace
