// The platform socket calls on Windows: Windows Sockets itself, which
// already keeps the last error per thread in the numbering the layer reports.
#include <winsock2.h>

#include <cstddef>
#include <cstring>

#include "net/Sockets.h"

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

int SetNonBlocking(SOCKET socket, bool non_blocking) {
  u_long mode = non_blocking ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0 ? 0 : -1;
}

// Waits for the connect begun on a non-blocking socket; 0 or the Winsock
// error. Windows shows a connection made as writable and a failed one in the
// exception set, never as writable.
int FinishConnect(SOCKET socket, int timeout_ms) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(socket, &writable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval timeout;
  timeout.tv_sec = timeout_ms / 1000;
  timeout.tv_usec = (timeout_ms % 1000) * 1000;
  const int ready = select(0, nullptr, &writable, &failed, &timeout);
  if (ready == SOCKET_ERROR) return WSAGetLastError();
  if (ready == 0) return WSAETIMEDOUT;
  int error = 0;
  int size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return WSAGetLastError();
  }
  // A reset can only follow an established connection: a blocking connect
  // would have succeeded and left the reset to the first read.
  return error == WSAECONNRESET ? 0 : error;
}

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

int PlatformConnect(TSocketHandle handle, const TSockAddrIn& address, int length, int timeout_ms) {
  const SOCKET socket = ToSocket(handle);
  sockaddr_in target;
  std::memcpy(&target, &address, sizeof target);
  // The bound needs a non-blocking connect; the caller still sees a blocking one.
  if (SetNonBlocking(socket, true) != 0) return -1;
  int error = 0;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&target), length) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = FinishConnect(socket, timeout_ms);
  }
  // Winsock cannot tell a socket's mode; the sockets handed here are blocking.
  SetNonBlocking(socket, false);
  if (error != 0) {
    WSASetLastError(error);
    return -1;
  }
  return 0;
}

int PlatformSetNonBlocking(TSocketHandle handle, bool non_blocking) {
  return SetNonBlocking(ToSocket(handle), non_blocking);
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
