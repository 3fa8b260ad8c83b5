#include "app/TrayState.h"

#include <algorithm>

TTrayOrders TTrayState::Handle(const TTrayEvent& event, TSteadyTime now) {
  using TKind = TTrayEvent::TKind;
  TTrayOrders orders;
  switch (event.kind) {
    case TKind::kBusConnected:
      bus_ = bus_was_up_ = true;
      reconnects_ = 0;
      ForgetWatcher(THost::kUnknown, orders);
      attempts_ = 0;
      orders.register_item = true;
      break;
    case TKind::kBusLost:
      bus_ = false;
      // Without a bus no host can be registered, for Qt's choice either.
      ForgetWatcher(THost::kNone, orders);
      ReconnectLater(orders);
      break;
    case TKind::kBusConnectFailed:
      // A desktop that never had a bus is not waited for.
      if (bus_was_up_) ReconnectLater(orders);
      break;
    case TKind::kReconnectDue:
      if (!bus_) orders.connect_bus = true;
      break;
    case TKind::kWatcherStarted:
      if (!bus_) break;
      ForgetWatcher(THost::kUnknown, orders);
      attempts_ = 0;
      orders.register_item = true;
      break;
    case TKind::kWatcherGone:
      ForgetWatcher(THost::kNone, orders);
      break;
    case TKind::kRegisterFailed:
      if (bus_) RetryLater(now, orders);
      break;
    case TKind::kRetryDue:
      retry_pending_ = false;
      if (bus_) orders.register_item = true;
      break;
    case TKind::kWatcherRead:
      if (!bus_) break;
      if (event.listed && !listed_) listed_since_ = now;
      listed_ = event.listed;
      host_ = event.host_registered ? THost::kSome : THost::kNone;
      if (!listed_) {
        RetryLater(now, orders);
      } else if (retry_pending_) {
        retry_pending_ = false;
        orders.stop_retry = true;
      }
      break;
    case TKind::kItemDropped:
      if (!bus_) break;
      listed_ = false;
      RetryLater(now, orders);
      break;
    case TKind::kXTrayStarted:
    case TKind::kXTrayGone:
      // A tray that replaced another embeds the icon afresh.
      x_tray_ = event.kind == TKind::kXTrayStarted;
      docked_ = false;
      if (dock_ordered_) {
        dock_ordered_ = false;
        orders.dock = false;
      }
      break;
    case TKind::kDocked:
      docked_ = dock_ordered_;
      break;
    case TKind::kUndocked:
      docked_ = false;
      break;
  }
  Settle(orders);
  return orders;
}

void TTrayState::ForgetWatcher(THost host, TTrayOrders& orders) {
  listed_ = false;
  listed_since_.reset();
  host_ = host;
  if (retry_pending_) {
    retry_pending_ = false;
    orders.stop_retry = true;
  }
}

void TTrayState::RetryLater(TSteadyTime now, TTrayOrders& orders) {
  if (listed_since_ && now - *listed_since_ >= kSteadyListingMs) attempts_ = 0;
  listed_since_.reset();
  if (retry_pending_ || attempts_ >= kMaxAttempts) return;
  orders.retry_in = std::min(kFirstRetryMs * (1 << std::min(attempts_, 5)), kLongestRetryMs);
  retry_pending_ = true;
  ++attempts_;
}

void TTrayState::ReconnectLater(TTrayOrders& orders) {
  orders.reconnect_in =
      std::min(kFirstReconnectMs * (1 << std::min(reconnects_, 5)), kLongestReconnectMs);
  ++reconnects_;
}

// One icon at a time, and the StatusNotifierItem where a host shows it:
// its host reports the user's click as an activation, which a docked icon
// cannot tell from the first click of a double click.
void TTrayState::Settle(TTrayOrders& orders) {
  const bool may_make = icon_made_ || !bus_ || host_ == THost::kNone;
  const bool dock = x_tray_ && !OnBus() && may_make;
  if (dock != dock_ordered_) {
    dock_ordered_ = dock;
    orders.dock = dock;
    if (dock) icon_made_ = true;
    if (!dock) docked_ = false;
  }
  if (Shown() != shown_) {
    shown_ = Shown();
    orders.shown = shown_;
  }
}
