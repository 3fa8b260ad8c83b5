// The remembered update's file against any bytes: whatever is read back
// must be what the writer would write for it, so that a damaged file never
// becomes a different record than the one it claims to hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "update/state/LastUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = ParseLastUpdateText(text);
  if (!record) return 0;
  const std::string written = LastUpdateText(*record);
  const auto again = ParseLastUpdateText(written);
  FUZZ_CHECK(again && *again == *record, Escaped(std::string(text)));
  return 0;
}
