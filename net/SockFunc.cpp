/*
 * Puts a thin layer over the Platform calls, most of which are passed on with their results
 * unchanged. The logic of its own lies in name resolution, where the machine's own name is
 * recognised and its address list filtered, and in the move and close rules of the owning socket
 * class. The one piece of shared state is the started flag, which makes start-up happen once;
 * clean-up doesn't reset it.
 */
#include "net/SockFunc.h"

#include <algorithm>
#include <cstring>

#include "net/Sockets.h"

namespace {

constexpr std::uint16_t kWinsockVersion11 = 0x0101;
constexpr int kHostNameBufferSize = 256;
constexpr std::size_t kMaxHostNameLength = 254;
constexpr const char* kNamelessHost = "amnesiac";

bool sockets_started = false;

// Loopback (127.0.0.0/8) and link-local (169.254.0.0/16) addresses mean
// something only on this machine or its own link; the service must never be
// told one, whichever interface carries it and whatever the platform lists.
bool IsMachineOnlyAddress(TIPAddress address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  return bytes[0] == 127 || (bytes[0] == 169 && bytes[1] == 254);
}

// Cleans the library up as the process ends, whether or not it was started.
struct SocketLibraryFinalizer {
  ~SocketLibraryFinalizer() { StopSockets(); }
} finalizer;

}  // namespace

void StartSockets() {
  if (sockets_started) return;
  sockets_started = true;
  PlatformStartup(kWinsockVersion11);
}

bool SocketsStarted() { return sockets_started; }

void StopSockets() { PlatformCleanup(); }

int LastSocketError() { return PlatformLastError(); }

TSocketHandle OpenStreamSocket(std::uint16_t family, std::uint16_t type, std::uint16_t protocol) {
  return PlatformSocket(family, type, protocol);
}

void CloseSocket(TSocketHandle handle) { PlatformClose(handle); }

int ConnectSocket(TSocketHandle handle, const TSockAddrIn& address, int timeout_ms) {
  return PlatformConnect(handle, address, sizeof address, timeout_ms);
}

void SetBlocking(TSocketHandle handle, bool blocking) { PlatformSetNonBlocking(handle, !blocking); }

int PollReadable(TSocketHandle handle, int timeout_ms) {
  return PlatformPoll(handle, false, timeout_ms);
}

int PollWritable(TSocketHandle handle, int timeout_ms) {
  return PlatformPoll(handle, true, timeout_ms);
}

int SendBytes(TSocketHandle handle, const char* bytes, int length, int flags) {
  return PlatformSend(handle, bytes, length, flags);
}

int ReceiveBytes(TSocketHandle handle, char* buffer, int capacity, int flags) {
  return PlatformReceive(handle, buffer, capacity, flags);
}

std::uint16_t HostToNetworkShort(std::uint16_t value) {
  // Laying the high byte first in memory gives network order without asking for the processor's
  // byte order. Port 80 becomes the bytes 0x00 0x50, which a little-endian machine reads back as
  // 20480.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)};
  std::uint16_t result;
  std::memcpy(&result, bytes, sizeof result);
  return result;
}

TIPAddress ParseDottedAddress(const std::string& text) {
  return PlatformParseAddress(text.c_str());
}

std::optional<THostRecord> LookupHost(const std::string& name) {
  // The match is exact, including case; another spelling of the own name is looked up as an
  // ordinary host and its addresses aren't filtered.
  const bool own_name = name == GetLocalHostName();
  THostRecord record;
  if (!PlatformLookupHost(name.c_str(), own_name, &record.addresses)) return std::nullopt;
  // This can empty the list, so a returned record doesn't promise an address; ResolveHostAddress
  // tests for that before calling front().
  if (own_name) std::erase_if(record.addresses, IsMachineOnlyAddress);
  return record;
}

TIPAddress ResolveHostAddress(const std::string& name) {
  const std::optional<THostRecord> record = LookupHost(name);
  if (!record || record->addresses.empty()) return kAddressNone;
  return record->addresses.front();
}

std::string GetLocalHostName() {
  char buffer[kHostNameBufferSize] = {};
  // One byte less than the buffer is offered, so the last zero stays as a terminator even if the
  // name fills the rest.
  PlatformHostName(buffer, kHostNameBufferSize - 1);
  std::string name(buffer, strnlen(buffer, kMaxHostNameLength));
  // An empty name is replaced, so callers always get some text and LookupHost never takes an empty
  // argument for the own name.
  if (name.empty()) return kNamelessHost;
  return name;
}

TOwnedSocket& TOwnedSocket::operator=(TOwnedSocket&& other) noexcept {
  // Without this test, moving a socket onto itself would close its handle and leave it empty.
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

void TOwnedSocket::Close() {
  // Release empties handle_ before the handle is closed, so a second Close, or the destructor
  // after it, does nothing.
  if (handle_ != kNoSocket) CloseSocket(Release());
}

TSocketHandle TOwnedSocket::Release() {
  const TSocketHandle handle = handle_;
  handle_ = kNoSocket;
  return handle;
}
