// Whether an address found for this machine can be reached from the
// Internet at all. A name pointed at an address of a private, shared or
// reserved range leads nowhere, so such an address is never sent.
#ifndef KESTRUNE_UPDATE_ADDRESS_REACHABILITY_H_
#define KESTRUNE_UPDATE_ADDRESS_REACHABILITY_H_

#include <string>

#include "net/SockDef.h"

// Why nobody outside can reach `address`, in words for the log; the empty
// text when the address is a public one.
std::string UnreachableReason(TIPAddress address);

#endif  // KESTRUNE_UPDATE_ADDRESS_REACHABILITY_H_
