// What it means when the provider hands out no public address of this
// network's own: the words end both the router's "no public address" line
// and the reason an address of carrier-grade NAT's range is never sent.
#ifndef KESTRUNE_UPDATE_ADDRESS_ROUTER_SHAREDADDRESS_H_
#define KESTRUNE_UPDATE_ADDRESS_ROUTER_SHAREDADDRESS_H_

#include <string>

inline std::string SharedAddressWords() {
  return "your provider shares one public address among its customers, so a host name cannot "
         "reach this machine";
}

#endif  // KESTRUNE_UPDATE_ADDRESS_ROUTER_SHAREDADDRESS_H_
