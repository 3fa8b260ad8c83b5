// The system's word that an IPv4 address of this machine appeared or went,
// so that the client checks its address then instead of only on its
// schedule. One backend per platform: AddressWatchLinux.cpp listens on
// route netlink, AddressWatchWindows.cpp asks the IP helper for change
// notifications.
#ifndef KESTRUNE_NET_ADDRESSWATCH_H_
#define KESTRUNE_NET_ADDRESSWATCH_H_

#include <memory>

#ifdef _WIN32
using TWaitHandle = void*;  // a Windows event HANDLE, signalled on a change
#else
using TWaitHandle = int;  // a descriptor that becomes readable on a change
#endif

class TAddressWatch {
 public:
  // Starts watching; never throws.
  TAddressWatch();
  // Stops, closes or cancels everything it holds.
  ~TAddressWatch();
  TAddressWatch(const TAddressWatch&) = delete;
  TAddressWatch& operator=(const TAddressWatch&) = delete;

  // False when the system refused to watch (the caller then runs on its
  // schedule alone); WaitHandle() then never signals.
  bool Watching() const;
  // What a caller waits on: poll()/QSocketNotifier on Linux,
  // WaitForMultipleObjects/MsgWaitForMultipleObjects on Windows.
  TWaitHandle WaitHandle() const;
  // Takes everything the system has said since the last call without
  // blocking; true when an IPv4 address appeared or went in it. The work per
  // call is bounded however much is queued, and a lost message counts as a
  // change.
  bool TakeChanges();

 private:
  // What the platform's backend holds, each part with an owner of its own.
  struct TBackend;
  std::unique_ptr<TBackend> backend_;
};

#endif  // KESTRUNE_NET_ADDRESSWATCH_H_
