// Where the tray icon of the Linux front end can show, whether it shows, and
// so whether the window may hide into the tray. Linux desktops have two
// kinds of notification area: StatusNotifierItem hosts, reached through a
// watcher on the session bus, and the X system tray (XEmbed). What the bus
// and the X server report goes in as events, one at a time, through
// Handle; what the front end is to do comes out as orders.
#ifndef KESTRUNE_APP_TRAYSTATE_H_
#define KESTRUNE_APP_TRAYSTATE_H_

#include <optional>

#include "update/time/Clocks.h"

struct TTrayEvent {
  enum class TKind {
    // A session bus connection is up, the item exported on it.
    kBusConnected,
    // The bus connection dropped.
    kBusLost,
    // No connection to the bus could be made.
    kBusConnectFailed,
    // The time a reconnect or a retry order asked for has come.
    kReconnectDue,
    kRetryDue,
    // A StatusNotifierWatcher took its name; one gave it up, or a call
    // found that none runs.
    kWatcherStarted,
    kWatcherGone,
    // The watcher refused to list the item, or did not answer.
    kRegisterFailed,
    // What the watcher said when read: `listed`, `host_registered`.
    kWatcherRead,
    // The watcher said it no longer lists the item.
    kItemDropped,
    // The X system tray's selection got an owner, or lost it.
    kXTrayStarted,
    kXTrayGone,
    // The X tray embedded the icon, or let it go.
    kDocked,
    kUndocked,
  };
  TKind kind;
  bool listed = false;
  bool host_registered = false;
};

// What the front end is to do, in this order.
struct TTrayOrders {
  // Send kReconnectDue after this long.
  std::optional<TMillis> reconnect_in;
  // Stop a pending kRetryDue.
  bool stop_retry = false;
  // Ask the watcher to list the item, then read it (kWatcherRead).
  bool register_item = false;
  // Send kRetryDue after this long.
  std::optional<TMillis> retry_in;
  // Show the icon in the X tray (made on first use), or take it out.
  std::optional<bool> dock;
  // The icon now shows in a tray, or no longer does: the window may hide
  // into it, or must not.
  std::optional<bool> shown;
  // Connect to the session bus afresh and export the item there; what
  // follows from that comes as events of its own.
  bool connect_bus = false;
};

class TTrayState {
 public:
  // A watcher may own its name before it serves its object: registering
  // then fails, and succeeds a moment later. Retries start quick, so that
  // the icon is back well within two seconds, and stop after about half a
  // minute of failures.
  static constexpr TMillis kFirstRetryMs{50};
  static constexpr TMillis kLongestRetryMs{1000};
  static constexpr int kMaxAttempts = 40;
  // A watcher that drops the item again and again gets no new attempts;
  // one that kept it listed this long has its budget back.
  static constexpr TMillis kSteadyListingMs{60 * 1000};
  // After the bus went, connecting again starts quick and slows down to
  // this, for as long as there is no bus.
  static constexpr TMillis kFirstReconnectMs{250};
  static constexpr TMillis kLongestReconnectMs{8000};

  TTrayOrders Handle(const TTrayEvent& event, TSteadyTime now);

  bool Shown() const { return OnBus() || docked_; }

 private:
  enum class THost { kUnknown, kNone, kSome };

  bool OnBus() const { return bus_ && listed_ && host_ == THost::kSome; }
  void ForgetWatcher(THost host, TTrayOrders& orders);
  void RetryLater(TSteadyTime now, TTrayOrders& orders);
  void ReconnectLater(TTrayOrders& orders);
  // What follows from the state for the X tray and the window.
  void Settle(TTrayOrders& orders);

  bool bus_ = false;
  // The bus was there once: it is sought again after it went.
  bool bus_was_up_ = false;
  int reconnects_ = 0;
  bool listed_ = false;
  std::optional<TSteadyTime> listed_since_;
  THost host_ = THost::kUnknown;
  int attempts_ = 0;
  bool retry_pending_ = false;
  bool x_tray_ = false;
  // Qt chooses, once for the process, to put all its tray icons on the bus
  // if a StatusNotifierItem host is registered when the first is made:
  // the X tray's icon is made only while none is known to be.
  bool icon_made_ = false;
  bool dock_ordered_ = false;
  bool docked_ = false;
  bool shown_ = false;
};

#endif  // KESTRUNE_APP_TRAYSTATE_H_
