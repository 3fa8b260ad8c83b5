// The platform socket calls on Windows: Windows Sockets itself, which
// already keeps the last error per thread in the numbering the layer reports.
#include <winsock2.h>

#include <cstddef>
#include <cstring>

#include "net/W32sock.h"

namespace {

static_assert(sizeof(sockaddr_in) == sizeof(TSockAddrIn),
              "the layer's address record must be the platform's own");
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(TSockAddrIn, sin_port) &&
                  offsetof(sockaddr_in, sin_addr) == offsetof(TSockAddrIn, sin_addr),
              "the layer's address record must be the platform's own");
static_assert(sizeof(in_addr) == sizeof(TIPAddress), "an IPv4 address is four bytes");

// Winsock hands out kernel handles, which never use more than their low 32
// bits, so they survive the layer's 32-bit handle; INVALID_SOCKET turns into
// kNoSocket and back.
SOCKET ToSocket(TSocketHandle handle) { return static_cast<SOCKET>(handle); }

TSocketHandle FromSocket(SOCKET socket) { return static_cast<TSocketHandle>(socket); }

}  // namespace

int PlatformStartup(std::uint16_t version) {
  WSADATA details;
  return WSAStartup(version, &details);
}

void PlatformCleanup() { WSACleanup(); }

int PlatformLastError() { return WSAGetLastError(); }

TSocketHandle PlatformSocket(int family, int type, int protocol) {
  return FromSocket(socket(family, type, protocol));
}

void PlatformClose(TSocketHandle handle) { closesocket(ToSocket(handle)); }

// Windows gives up on an unanswered connect by itself after about 21
// seconds, the bound the layer promises, so the call is left to block.
int PlatformConnect(TSocketHandle handle, const TSockAddrIn& address, int length) {
  sockaddr_in target;
  std::memcpy(&target, &address, sizeof target);
  if (connect(ToSocket(handle), reinterpret_cast<const sockaddr*>(&target), length) != 0) {
    return -1;
  }
  return 0;
}

int PlatformSetNonBlocking(TSocketHandle handle, bool non_blocking) {
  u_long mode = non_blocking ? 1 : 0;
  if (ioctlsocket(ToSocket(handle), FIONBIO, &mode) != 0) return -1;
  return 0;
}

int PlatformPoll(TSocketHandle handle, bool for_writing, int timeout_ms) {
  // A deadline already past means "answer at once", as with poll().
  if (timeout_ms < 0) timeout_ms = 0;
  fd_set handles;
  FD_ZERO(&handles);
  FD_SET(ToSocket(handle), &handles);
  timeval timeout;
  timeout.tv_sec = timeout_ms / 1000;
  timeout.tv_usec = (timeout_ms % 1000) * 1000;
  // Windows ignores the handle count; the sets say what to wait for.
  const int ready = select(0, for_writing ? nullptr : &handles, for_writing ? &handles : nullptr,
                           nullptr, &timeout);
  return ready == SOCKET_ERROR ? -1 : ready;
}

int PlatformSend(TSocketHandle handle, const char* bytes, int length, int flags) {
  const int sent = send(ToSocket(handle), bytes, length, flags);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int PlatformReceive(TSocketHandle handle, char* buffer, int capacity, int flags) {
  const int received = recv(ToSocket(handle), buffer, capacity, flags);
  return received == SOCKET_ERROR ? -1 : received;
}

TIPAddress PlatformParseAddress(const char* text) {
  return static_cast<TIPAddress>(inet_addr(text));
}

// Windows answers its own name with the interface addresses, so the local
// name needs no special path here.
bool PlatformLookupHost(const char* name, bool /*is_local_host*/,
                        std::vector<TIPAddress>* addresses) {
  const hostent* host = gethostbyname(name);
  if (host == nullptr) return false;
  if (host->h_addrtype != AF_INET || host->h_length != sizeof(TIPAddress)) return true;
  for (char* const* entry = host->h_addr_list; *entry != nullptr; ++entry) {
    TIPAddress address;
    std::memcpy(&address, *entry, sizeof address);
    addresses->push_back(address);
  }
  return true;
}

int PlatformHostName(char* buffer, int length) { return gethostname(buffer, length) == 0 ? 0 : -1; }
