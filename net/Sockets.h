// The platform's socket calls, as the socket layer uses them. The core calls
// them and defines none of them: each backend is a library of its own that
// implements every call and keeps the last error in the Windows Sockets
// numbering, and each program or test links exactly one backend:
// kestrune_sockets_posix (SocketsPosix.cpp, POSIX sockets),
// kestrune_sockets_windows (SocketsWindows.cpp, Windows Sockets) or
// kestrune_sockets_fake (tests/support/FakeSockets.cpp, which plays them
// from a test's script).
#ifndef KESTRUNE_NET_SOCKETS_H_
#define KESTRUNE_NET_SOCKETS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/SockDef.h"

// Starts the socket library asking for `version`; 0 on success.
int PlatformStartup(std::uint16_t version);
void PlatformCleanup();

// The calling thread's last socket error, in the Windows Sockets numbering.
int PlatformLastError();

TSocketHandle PlatformSocket(int family, int type, int protocol);
void PlatformClose(TSocketHandle handle);

// Connects a blocking socket and leaves it blocking; 0 or -1. Gives up after
// `timeout_ms` with "Connection timed out" (10060) as the last error.
int PlatformConnect(TSocketHandle handle, const TSockAddrIn& address, int length, int timeout_ms);

int PlatformSetNonBlocking(TSocketHandle handle, bool non_blocking);

// Waits up to `timeout_ms` for the socket to become readable (or writable);
// the number of ready handles, 0 or -1.
int PlatformPoll(TSocketHandle handle, bool for_writing, int timeout_ms);

int PlatformSend(TSocketHandle handle, const char* bytes, int length, int flags);
int PlatformReceive(TSocketHandle handle, char* buffer, int capacity, int flags);

// The dotted-quad parser: the address, or kAddressNone.
TIPAddress PlatformParseAddress(const char* text);

// Looks a host name up; false when it yields no record. `is_local_host` says
// that `name` is this machine's own name, so that it resolves to the
// machine's interface addresses.
bool PlatformLookupHost(const char* name, bool is_local_host, std::vector<TIPAddress>* addresses);

// Writes the local host's name into `buffer`; 0 or -1.
int PlatformHostName(char* buffer, int length);

#endif  // KESTRUNE_NET_SOCKETS_H_
