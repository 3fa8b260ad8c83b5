// The address watch on Windows: the IP helper calls back on a thread of its
// own whenever an IPv4 interface changes, and the callback only sets an
// auto-reset event, which is all the caller's thread ever looks at.
// winsock2.h must come before the other Windows headers, and the IP helper
// declares its change notifications only after ws2ipdef.h.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <memory>

#include "net/AddressWatch.h"

namespace {

// Owns the event the callback sets, and closes it when it goes.
class TOwnedEvent {
 public:
  TOwnedEvent() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  TOwnedEvent(const TOwnedEvent&) = delete;
  TOwnedEvent& operator=(const TOwnedEvent&) = delete;
  ~TOwnedEvent() {
    if (event_ != nullptr) CloseHandle(event_);
  }

  HANDLE get() const { return event_; }

 private:
  HANDLE event_;
};

// Runs on the IP helper's thread: nothing here may touch what the caller's
// thread uses, so it only sets the event, which is safe from any thread.
void NETIOAPI_API_ SignalChange(void* event, MIB_IPINTERFACE_ROW* /*row*/,
                                MIB_NOTIFICATION_TYPE /*type*/) {
  SetEvent(static_cast<HANDLE>(event));
}

// Owns one registration for IPv4 interface changes that set `event`, and
// cancels it when it goes. Cancelling waits for a callback under way, so
// that no callback runs after this is gone.
class TInterfaceChangeNotification {
 public:
  explicit TInterfaceChangeNotification(HANDLE event) {
    if (event == nullptr) return;
    HANDLE notification = nullptr;
    // A registration that succeeds without a handle is none: wine's stub
    // answers so and never calls back.
    if (NotifyIpInterfaceChange(AF_INET, SignalChange, event, FALSE, &notification) == NO_ERROR) {
      notification_ = notification;
    }
  }
  TInterfaceChangeNotification(const TInterfaceChangeNotification&) = delete;
  TInterfaceChangeNotification& operator=(const TInterfaceChangeNotification&) = delete;
  ~TInterfaceChangeNotification() {
    if (notification_ != nullptr) CancelMibChangeNotify2(notification_);
  }

  bool Registered() const { return notification_ != nullptr; }

 private:
  HANDLE notification_ = nullptr;
};

}  // namespace

// The event is declared first so that it is closed last, after the
// registration that sets it is cancelled.
struct TAddressWatch::TBackend {
  TOwnedEvent event;
  TInterfaceChangeNotification notification{event.get()};
};

TAddressWatch::TAddressWatch() : backend_(std::make_unique<TBackend>()) {}

TAddressWatch::~TAddressWatch() = default;

bool TAddressWatch::Watching() const { return backend_->notification.Registered(); }

TWaitHandle TAddressWatch::WaitHandle() const { return backend_->event.get(); }

// The auto-reset event folds every callback since the last call into one
// signal, and taking it resets it.
bool TAddressWatch::TakeChanges() {
  return WaitForSingleObject(backend_->event.get(), 0) == WAIT_OBJECT_0;
}
