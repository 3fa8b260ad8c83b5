/*
 * Builds the list of router protocols, UPnP first and NAT-PMP second.
 */
#include "update/address/router/RouterProtocols.h"

TRouterProtocols MakeRouterProtocols() {
  TRouterProtocols protocols;
  protocols.push_back(MakeUpnpProtocol());
  protocols.push_back(MakeNatPmpProtocol());
  return protocols;
}
