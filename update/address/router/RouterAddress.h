// The router's public address, the one the world sees behind it. Two
// protocols can ask for it, UPnP IGD and NAT-PMP; each is spoken by the
// library its own community keeps (update/address/router/RouterProtocols.h), and this rule
// combines what they say.
#ifndef KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERADDRESS_H_
#define KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERADDRESS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/SockDef.h"
#include "update/text/LogSink.h"

// What asking the router by one protocol gave.
struct TRouterAnswer {
  enum class TKind {
    kAddress,          // `text` is the address as the router wrote it
    kNoPublicAddress,  // the router says it has none; `text` says how
    kNoAnswer,         // nobody answered, or not usefully; `text` says why
  };
  TKind kind = TKind::kNoAnswer;
  std::string text;
};

class TRouterProtocol {
 public:
  virtual ~TRouterProtocol() = default;
  // The protocol's name for the log: "UPnP IGD", "NAT-PMP".
  virtual std::string Name() const = 0;
  // Returns within a few seconds whatever the network does; may run on a
  // thread of its own beside the other protocols.
  virtual TRouterAnswer Ask() = 0;
};

using TRouterProtocols = std::vector<std::shared_ptr<TRouterProtocol>>;

// How long the whole search may take: the 2 seconds of the discovery (or of
// NAT-PMP's retries) and time for a slow router's replies, and still, with
// the program's start, within 5 seconds.
constexpr std::chrono::milliseconds kRouterSearchBound{4000};

class TRouterAsks;

// Asks every protocol at once and waits for all of them, at most `within`,
// writing a line for each. The first (in the order given) that gives an
// address is used; two that give different addresses mean none. A router
// that says it has no public address, or gives 0.0.0.0, is told as the
// shared-address case.
std::optional<TIPAddress> FindRouterAddress(TRouterAsks& asks, LogSink& log,
                                            std::chrono::milliseconds within = kRouterSearchBound);

#endif  // KESTRUNE_UPDATE_ADDRESS_ROUTER_ROUTERADDRESS_H_
