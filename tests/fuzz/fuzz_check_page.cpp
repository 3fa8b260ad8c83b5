// The check pages' reading of a page's body against any bytes: an address
// it finds must stand in the body as written, as a dotted quad of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "update/address/CheckPages.h"
#include "update/address/LocalAddress.h"
#include "update/text/Ipv4Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto address = FindAddressInPage(body);
  if (!address) return 0;
  const std::string dotted = FormatDottedQuad(*address);
  FUZZ_CHECK(body.find(dotted) != std::string::npos, dotted + " in " + Escaped(body));
  return 0;
}
