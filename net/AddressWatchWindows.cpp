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
#include "platform/Owned.h"

namespace {

// The system's functions are imported from DLLs, so their addresses are no
// constants a template can hold; these are.
void CloseEvent(HANDLE event) { CloseHandle(event); }
void CancelNotification(HANDLE notification) { CancelMibChangeNotify2(notification); }

using TOwnedEvent = TOwned<HANDLE, CloseEvent>;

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
      notification_.Reset(notification);
    }
  }

  bool Registered() const { return notification_.get() != nullptr; }

 private:
  TOwned<HANDLE, CancelNotification> notification_;
};

}  // namespace

// The event is declared first so that it is closed last, after the
// registration that sets it is cancelled.
struct TAddressWatch::TBackend {
  TOwnedEvent event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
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
