/*
 * Matches an address against a table of ranges and gives the reason stored with the range it falls
 * in. The ranges do not overlap, so their order in the table has no effect on the result.
 */
#include "update/address/Reachability.h"

#include <cstdint>
#include <cstring>

#include "update/address/router/SharedAddress.h"

namespace {

struct TRange {
  std::uint32_t first;  // in host order
  // Must be 1 to 32: a length of 0 would shift a 32-bit value by 32, which is undefined.
  int prefix_length;
  const char* reason;
  bool shared = false;  // the reason goes on with the shared-address words
};

constexpr TRange kUnreachable[] = {
    {0x00000000u, 8, "it is in 0.0.0.0/8, which stands for \"this network\" and is never routed"},
    {0x0A000000u, 8, "it is a private address (10.0.0.0/8), used only inside local networks"},
    {0x64400000u, 10, "it is in 100.64.0.0/10, the range of carrier-grade NAT: ", true},
    {0x7F000000u, 8,
     "it is a loopback address (127.0.0.0/8), which always means the machine itself"},
    {0xA9FE0000u, 16, "it is a link-local address (169.254.0.0/16), valid only on its own link"},
    {0xAC100000u, 12, "it is a private address (172.16.0.0/12), used only inside local networks"},
    {0xC0A80000u, 16, "it is a private address (192.168.0.0/16), used only inside local networks"},
    {0xE0000000u, 3,
     "it is in 224.0.0.0/3, the multicast and reserved ranges, never a single machine's address"},
};

}  // namespace

std::string UnreachableReason(TIPAddress address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  // Built from the bytes as they lie in memory, so the first octet lands on top whatever the
  // machine's byte order.
  const std::uint32_t value = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                              std::uint32_t{bytes[2]} << 8 | bytes[3];
  for (const TRange& range : kUnreachable) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix_length);
    if ((value & mask) == range.first) {
      return range.shared ? range.reason + SharedAddressWords() : range.reason;
    }
  }
  return {};
}
