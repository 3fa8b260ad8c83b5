// Where the address a run reports comes from: one of the local interfaces
// (useip#), or, chosen by checkip, check pages or the router.
#ifndef KESTRUNE_UPDATE_ADDRESS_ADDRESSSOURCE_H_
#define KESTRUNE_UPDATE_ADDRESS_ADDRESSSOURCE_H_

#include <memory>
#include <optional>

#include "net/SockDef.h"
#include "update/address/CheckPages.h"
#include "update/address/router/RouterAsks.h"
#include "update/settings/ClientSettings.h"
#include "update/text/LogSink.h"

class TAddressSource {
 public:
  virtual ~TAddressSource() = default;
  // The address to report; none when there is no usable one, and then the
  // lines written to `log` say why.
  virtual std::optional<TIPAddress> FindAddress(LogSink& log) = 0;
};

// The source the settings ask for. The check pages' answers are kept in
// `answers`, and the router's asks in `router_asks`; both outlive the source.
std::unique_ptr<TAddressSource> MakeAddressSource(const TClientSettings& settings,
                                                  TCheckPageAnswers& answers,
                                                  TRouterAsks& router_asks);

#endif  // KESTRUNE_UPDATE_ADDRESS_ADDRESSSOURCE_H_
