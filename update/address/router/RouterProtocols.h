// The protocols that ask the router for its public address, each over the
// library its community keeps (miniupnpc, libnatpmp), which opens its own
// sockets. Only the router's own library (kestrune_router) sees those
// libraries' headers; the rest of the update client, and its tests, see only
// the interface of update/address/router/RouterAddress.h.
#ifndef KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERPROTOCOLS_H_
#define KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERPROTOCOLS_H_

#include <memory>

#include "update/address/router/RouterAddress.h"

// Every protocol this build can ask, in the order their answers are used.
TRouterProtocols MakeRouterProtocols();

// UPnP IGD: discovery bounded at 2 seconds, then GetExternalIPAddress.
std::unique_ptr<TRouterProtocol> MakeUpnpProtocol();
// NAT-PMP: the public address request to the default gateway, bounded at 2 seconds.
std::unique_ptr<TRouterProtocol> MakeNatPmpProtocol();

#endif  // KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERPROTOCOLS_H_
