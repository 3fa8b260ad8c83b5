// The platform socket calls on POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/Deadline.h"
#include "net/PosixErrors.h"
#include "net/Sockets.h"

namespace {

thread_local int last_error = 0;

void RememberErrno() { last_error = WinsockErrorFromErrno(errno); }

int Fail() {
  RememberErrno();
  return -1;
}

// The resolver answers the machine's own name from /etc/hosts, usually with
// a loopback address alone. The interfaces that are up are what the
// machine's name stands for.
bool ListInterfaceAddresses(std::vector<TIPAddress>* addresses) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    RememberErrno();
    return false;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    addresses->push_back(address.sin_addr.s_addr);
  }
  freeifaddrs(list);
  return true;
}

// Waits for the connect begun on a non-blocking socket; 0 or the errno.
int FinishConnect(int fd, int timeout_ms) {
  const int ready = PlatformPoll(fd, true, timeout_ms);
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  // A reset can only follow an established connection: a blocking connect
  // would have succeeded and left the reset to the first read.
  return error == ECONNRESET ? 0 : error;
}

}  // namespace

int PlatformStartup(std::uint16_t /*version*/) { return 0; }

void PlatformCleanup() {}

int PlatformLastError() { return last_error; }

TSocketHandle PlatformSocket(int family, int type, int protocol) {
  const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail();
  return fd;
}

void PlatformClose(TSocketHandle handle) { close(handle); }

int PlatformConnect(TSocketHandle handle, const TSockAddrIn& address, int length, int timeout_ms) {
  sockaddr_in target{};
  std::memcpy(&target, &address, sizeof address);
  target.sin_family = AF_INET;
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return Fail();
  // The bound needs a non-blocking connect; the caller still sees a blocking one.
  if (fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) return Fail();
  int error = 0;
  if (connect(handle, reinterpret_cast<const sockaddr*>(&target), static_cast<socklen_t>(length)) !=
      0) {
    error = (errno == EINPROGRESS || errno == EINTR) ? FinishConnect(handle, timeout_ms) : errno;
  }
  fcntl(handle, F_SETFL, flags);
  if (error != 0) {
    errno = error;
    return Fail();
  }
  return 0;
}

int PlatformSetNonBlocking(TSocketHandle handle, bool non_blocking) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return Fail();
  const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(handle, F_SETFL, wanted) != 0) return Fail();
  return 0;
}

int PlatformPoll(TSocketHandle handle, bool for_writing, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd entry{handle, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
    if (ready >= 0) return ready;
    if (errno != EINTR) return Fail();
  }
}

int PlatformSend(TSocketHandle handle, const char* bytes, int length, int flags) {
  // A peer that went away must cost this send an error, not the process.
  const ssize_t sent = send(handle, bytes, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  if (sent < 0) return Fail();
  return static_cast<int>(sent);
}

int PlatformReceive(TSocketHandle handle, char* buffer, int capacity, int flags) {
  const ssize_t received = recv(handle, buffer, static_cast<size_t>(capacity), flags);
  if (received < 0) return Fail();
  return static_cast<int>(received);
}

TIPAddress PlatformParseAddress(const char* text) { return inet_addr(text); }

bool PlatformLookupHost(const char* name, bool is_local_host, std::vector<TIPAddress>* addresses) {
  if (is_local_host) return ListInterfaceAddresses(addresses);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const int status = getaddrinfo(name, nullptr, &hints, &results);
  if (status != 0) {
    last_error = WinsockErrorFromLookup(status, errno);
    return false;
  }
  for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
    sockaddr_in address;
    std::memcpy(&address, entry->ai_addr, sizeof address);
    addresses->push_back(address.sin_addr.s_addr);
  }
  freeaddrinfo(results);
  return true;
}

int PlatformHostName(char* buffer, int length) {
  if (gethostname(buffer, static_cast<size_t>(length)) != 0) return Fail();
  return 0;
}
