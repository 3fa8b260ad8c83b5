// What ends `kestrune-update --keep-current`: SIGTERM or SIGINT on Linux,
// Ctrl+C, Ctrl+Break or the console closing on Windows. Caught from the
// moment this object exists, so that a stop is never lost between checks.
#ifndef KESTRUNE_CLI_STOPSIGNALS_H_
#define KESTRUNE_CLI_STOPSIGNALS_H_

#include <cstdint>

#include "net/AddressWatch.h"

enum class TWake { kTimeout, kAddressChange, kStop };

class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Waits up to `timeout_ms` for a stop or for what `watch` waits on; a
  // stop comes first when both are there.
  TWake Wait(std::int64_t timeout_ms, const TAddressWatch& watch);
};

#endif  // KESTRUNE_CLI_STOPSIGNALS_H_
