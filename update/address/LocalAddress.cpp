/*
 * Picks one entry from the addresses that a lookup of this machine's own name gives.
 */
#include "update/address/LocalAddress.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "net/SockFunc.h"
#include "update/text/LenientInteger.h"

namespace {

constexpr std::int32_t kHighestIndex = 250;

}  // namespace

TIPAddress ChooseLocalAddress(const std::string& use_ip_index) {
  std::int32_t index = ParseLenientInteger(use_ip_index);
  if (index > kHighestIndex) index = kHighestIndex;
  const std::optional<THostRecord> record = LookupHost(GetLocalHostName());
  // The sign is tested before the cast, which would turn -1 into a huge position; a failed lookup
  // also ends in 0.
  if (index < 0 || !record || static_cast<std::size_t>(index) >= record->addresses.size()) {
    return 0;
  }
  return record->addresses[static_cast<std::size_t>(index)];
}
