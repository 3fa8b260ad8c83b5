// The address watch on Linux: a route netlink socket in the IPv4 address
// group, over which the kernel announces every IPv4 address added
// (RTM_NEWADDR) or removed (RTM_DELADDR) in this network namespace.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "net/AddressWatch.h"
#include "net/NetlinkMessages.h"
#include "platform/Owned.h"

namespace {

void CloseSocket(int socket) { close(socket); }

using TOwnedNetlinkSocket = TOwned<int, CloseSocket, -1>;

// Datagrams taken in one call at most. The default receive buffer holds a
// few hundred address announcements, so a flood is usually gone in one call,
// while a queue that keeps filling cannot hold the caller here: whatever is
// left keeps the descriptor readable for the next call.
constexpr int kMaxDatagramsPerCall = 1024;

// The kernel sends each announcement as a datagram of its own, far smaller
// than this, which is the size it builds its netlink messages in.
constexpr std::size_t kDatagramCapacity = 8192;

// The socket that hears the announcements, or none when the system refuses
// one (no netlink in a sandbox, no descriptors left).
TOwnedNetlinkSocket OpenAnnouncementSocket() {
  TOwnedNetlinkSocket socket(
      ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (socket.get() < 0) return {};
  sockaddr_nl address = {};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR;
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  return socket;
}

// Any process may send to our socket's port; only the kernel speaks for the
// machine's addresses.
bool FromTheKernel(const sockaddr_nl& sender, socklen_t sender_size) {
  return sender_size == sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0;
}

}  // namespace

struct TAddressWatch::TBackend {
  TOwnedNetlinkSocket socket = OpenAnnouncementSocket();
};

TAddressWatch::TAddressWatch() : backend_(std::make_unique<TBackend>()) {}

TAddressWatch::~TAddressWatch() = default;

bool TAddressWatch::Watching() const { return backend_->socket.get() >= 0; }

TWaitHandle TAddressWatch::WaitHandle() const { return backend_->socket.get(); }

bool TAddressWatch::TakeChanges() {
  const int socket = backend_->socket.get();
  if (socket < 0) return false;
  bool changed = false;
  alignas(nlmsghdr) char datagram[kDatagramCapacity];
  for (int taken = 0; taken < kMaxDatagramsPerCall; ++taken) {
    sockaddr_nl sender = {};
    socklen_t sender_size = sizeof sender;
    const ssize_t count = recvfrom(socket, datagram, sizeof datagram, 0,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (count < 0) {
      if (errno == EINTR) continue;
      // The kernel found the queue full and dropped announcements; any of
      // them may have been the change.
      if (errno == ENOBUFS) {
        changed = true;
        continue;
      }
      // EAGAIN: everything is taken.
      break;
    }
    // Once one change is known the rest is only drained.
    if (changed || !FromTheKernel(sender, sender_size)) continue;
    changed =
        AnnouncesIPv4AddressChange(std::string_view(datagram, static_cast<std::size_t>(count)));
  }
  return changed;
}
