// Which local IPv4 address the service is told.
#ifndef KESTRUNE_UPDATE_ADDRESS_LOCALADDRESS_H_
#define KESTRUNE_UPDATE_ADDRESS_LOCALADDRESS_H_

#include <string>

#include "net/SockDef.h"

// The address at position useip# (above 250 counts as 250) among the local
// host's addresses; 0.0.0.0 when there is no such position.
TIPAddress ChooseLocalAddress(const std::string& use_ip_index);

#endif  // KESTRUNE_UPDATE_ADDRESS_LOCALADDRESS_H_
