#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <memory>
#include <string>

#include "update/address/router/RouterProtocols.h"

namespace {

using TKind = TRouterAnswer::TKind;

// How long the discovery waits for devices to answer.
constexpr int kDiscoveryMs = 2000;

struct TDeviceListFree {
  void operator()(UPNPDev* devices) const { freeUPNPDevlist(devices); }
};
using TDeviceList = std::unique_ptr<UPNPDev, TDeviceListFree>;

// The addresses UPNP_GetValidIGD fills in, freed on every path.
class TGatewayUrls {
 public:
  TGatewayUrls() = default;
  TGatewayUrls(const TGatewayUrls&) = delete;
  TGatewayUrls& operator=(const TGatewayUrls&) = delete;
  ~TGatewayUrls() { FreeUPNPUrls(&urls_); }
  UPNPUrls* get() { return &urls_; }

 private:
  UPNPUrls urls_{};
};

class TUpnp : public TRouterProtocol {
 public:
  std::string Name() const override { return "UPnP IGD"; }

  TRouterAnswer Ask() override {
    // The gateway and its connection services are searched for at once and
    // answers awaited once, rather than one wait for each kind of device.
    static const char* const kSearched[] = {
        "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
        "urn:schemas-upnp-org:service:WANIPConnection:1",
        "urn:schemas-upnp-org:service:WANPPPConnection:1",
        nullptr,
    };
    int error = 0;
    // No minissdpd: its socket would be one more wait, and this machine's
    // router answers the discovery itself.
    const TDeviceList devices(upnpDiscoverDevices(kSearched, kDiscoveryMs, nullptr, "",
                                                  UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1));
    if (!devices) {
      return {TKind::kNoAnswer, "no Internet gateway answered the discovery within 2 seconds"};
    }
    TGatewayUrls urls;
    IGDdatas data{};
    char lan_address[64] = "";
    const int found =
        UPNP_GetValidIGD(devices.get(), urls.get(), &data, lan_address, sizeof lan_address);
    if (found == 0 || found == 3) {
      return {TKind::kNoAnswer, "the devices that answered are no Internet gateway"};
    }
    // A gateway that says it is not connected is still asked: its answer is
    // what tells that it has no public address.
    char external[40] = "";
    const int result =
        UPNP_GetExternalIPAddress(urls.get()->controlURL, data.first.servicetype, external);
    if (result != UPNPCOMMAND_SUCCESS) {
      const char* words = strupnperror(result);
      return {TKind::kNoAnswer,
              "GetExternalIPAddress failed (" +
                  (words ? std::string(words) : "error " + std::to_string(result)) + ")"};
    }
    if (external[0] == '\0') {
      return {TKind::kNoPublicAddress, "it gives an empty external address"};
    }
    return {TKind::kAddress, external};
  }
};

}  // namespace

std::unique_ptr<TRouterProtocol> MakeUpnpProtocol() { return std::make_unique<TUpnp>(); }
