#include "net/NetlinkMessages.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

bool AnnouncesIPv4AddressChange(std::string_view datagram) {
  // Copied out rather than cast in place: the bytes promise no alignment.
  std::size_t offset = 0;
  while (datagram.size() - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + offset, sizeof header);
    const std::size_t left = datagram.size() - offset;
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > left) return false;
    const bool address_message =
        header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_DELADDR;
    if (address_message && header.nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
      ifaddrmsg address;
      std::memcpy(&address, datagram.data() + offset + NLMSG_HDRLEN, sizeof address);
      if (address.ifa_family == AF_INET) return true;
    }
    // The last message's padding may be missing from the datagram.
    const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step >= left) return false;
    offset += step;
  }
  return false;
}
