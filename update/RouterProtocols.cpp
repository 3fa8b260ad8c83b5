/*
 * Builds the protocol list, whose order FindRouterAddress keeps when logging.
 */
#include "update/RouterProtocols.h"

TRouterProtocols MakeRouterProtocols() {
  TRouterProtocols protocols;
  protocols.push_back(MakeUpnpProtocol());
#ifdef KESTRUNE_WITH_NATPMP
  protocols.push_back(MakeNatPmpProtocol());
#endif
  return protocols;
}
