// The address watch's reading of netlink datagrams against any bytes: a
// peer on the same netlink family may send what it likes, and the reader
// must stay inside the datagram whatever lengths it claims.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/NetlinkMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of its own size, so that AddressSanitizer sees any read past it.
  const std::string datagram(reinterpret_cast<const char*>(data), size);
  AnnouncesIPv4AddressChange(datagram);
  return 0;
}
