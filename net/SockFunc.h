// The socket operations: single platform calls with plain integer results,
// the library's start-up and clean-up, name resolution and the local name.
// Nothing here reports or retries; failures show in the result and in
// LastSocketError().
#ifndef KESTRUNE_NET_SOCKFUNC_H_
#define KESTRUNE_NET_SOCKFUNC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/SockDef.h"

// What a host lookup yields: its IPv4 addresses in the order given.
struct THostRecord {
  std::vector<TIPAddress> addresses;
};

// Starts the socket library once per process; later calls do nothing.
void StartSockets();
bool SocketsStarted();
// Runs by itself as the process ends.
void StopSockets();

int LastSocketError();

TSocketHandle OpenStreamSocket(std::uint16_t family, std::uint16_t type, std::uint16_t protocol);
void CloseSocket(TSocketHandle handle);
// 0 on success, -1 on failure; gives up after `timeout_ms`.
int ConnectSocket(TSocketHandle handle, const TSockAddrIn& address, int timeout_ms);
void SetBlocking(TSocketHandle handle, bool blocking);
// The number of ready handles, 0 when none became ready within `timeout_ms`
// (0: answer at once), or -1.
int PollReadable(TSocketHandle handle, int timeout_ms);
int PollWritable(TSocketHandle handle, int timeout_ms);
int SendBytes(TSocketHandle handle, const char* bytes, int length, int flags);
int ReceiveBytes(TSocketHandle handle, char* buffer, int capacity, int flags);

std::uint16_t HostToNetworkShort(std::uint16_t value);
TIPAddress ParseDottedAddress(const std::string& text);
// The machine's own name yields the addresses of its interfaces, leaving out
// loopback and link-local ones, on every platform.
std::optional<THostRecord> LookupHost(const std::string& name);
TIPAddress ResolveHostAddress(const std::string& name);
std::string GetLocalHostName();

// Owns one socket and closes it when it goes, so that no path leaks one.
class TOwnedSocket {
 public:
  TOwnedSocket() = default;
  explicit TOwnedSocket(TSocketHandle handle) : handle_(handle) {}
  TOwnedSocket(TOwnedSocket&& other) noexcept : handle_(other.Release()) {}
  TOwnedSocket& operator=(TOwnedSocket&& other) noexcept;
  TOwnedSocket(const TOwnedSocket&) = delete;
  TOwnedSocket& operator=(const TOwnedSocket&) = delete;
  ~TOwnedSocket() { Close(); }

  TSocketHandle get() const { return handle_; }
  void Close();

 private:
  TSocketHandle Release();

  TSocketHandle handle_ = kNoSocket;
};

#endif  // KESTRUNE_NET_SOCKFUNC_H_
