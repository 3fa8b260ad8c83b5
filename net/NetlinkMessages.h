// Reading what the kernel says on route netlink. Kept apart from the socket
// so that damaged and hostile datagrams can be tried from bytes alone.
#ifndef KESTRUNE_NET_NETLINKMESSAGES_H_
#define KESTRUNE_NET_NETLINKMESSAGES_H_

#include <string_view>

// Whether one datagram holds an announcement that an IPv4 address appeared
// or went (RTM_NEWADDR or RTM_DELADDR for AF_INET). Reads nothing outside
// `datagram`, whatever lengths the headers in it claim; a message whose
// length cannot be right ends the reading, since nothing after it can be
// trusted to start where it says.
bool AnnouncesIPv4AddressChange(std::string_view datagram);

#endif  // KESTRUNE_NET_NETLINKMESSAGES_H_
