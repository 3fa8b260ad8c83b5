/*
 * Turns the parsed checkip setting into one object that finds the address to report.
 * MakeAddressSource picks the class and hands it what it needs; the caller then only calls
 * FindAddress. Check pages and the router share the filter Reachable, while the local choice goes
 * past it. The page answers and router asks are held by reference, so they keep their state when a
 * source is made anew.
 */
#include "update/address/AddressSource.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "update/address/LocalAddress.h"
#include "update/address/Reachability.h"
#include "update/service/ExchangeBounds.h"
#include "update/text/Ipv4Text.h"

namespace {

// The address at position useip# among the local host's addresses, sent
// whatever it is, as it always was.
class TLocalInterfaces : public TAddressSource {
 public:
  explicit TLocalInterfaces(std::string use_ip_index) : use_ip_index_(std::move(use_ip_index)) {}
  std::optional<TIPAddress> FindAddress(LogSink&) override {
    return ChooseLocalAddress(use_ip_index_);
  }

 private:
  std::string use_ip_index_;
};

// An address from outside this machine is only worth sending when a name
// pointed at it can lead here.
std::optional<TIPAddress> Reachable(std::optional<TIPAddress> address, LogSink& log) {
  // The search that came back with none has already logged why, so nothing is added here.
  if (!address) return std::nullopt;
  const std::string reason = UnreachableReason(*address);
  if (reason.empty()) return address;
  AddStatusLine(log, "Address " + FormatDottedQuad(*address) +
                         " cannot be reached from the Internet: " + reason + ".");
  return std::nullopt;
}

class TCheckPageSource : public TAddressSource {
 public:
  TCheckPageSource(std::vector<TCheckPage> pages, TCheckPageAnswers& answers)
      : pages_(std::move(pages)), answers_(answers) {}
  std::optional<TIPAddress> FindAddress(LogSink& log) override {
    // One clock reading serves the whole search, so every page's kept answer is aged against the
    // same moment.
    return Reachable(
        FindPagesAddress(pages_, answers_, std::chrono::steady_clock::now(), AskCheckPage, log),
        log);
  }

 private:
  std::vector<TCheckPage> pages_;
  TCheckPageAnswers& answers_;
};

class TRouterSource : public TAddressSource {
 public:
  explicit TRouterSource(TRouterAsks& asks) : asks_(asks) {}
  std::optional<TIPAddress> FindAddress(LogSink& log) override {
    // No bound is passed, so the search runs with its default of 4000 ms.
    return Reachable(FindRouterAddress(asks_, log), log);
  }

 private:
  TRouterAsks& asks_;
};

// Settings that name no source that can be asked: the line says why.
class TNoSource : public TAddressSource {
 public:
  explicit TNoSource(std::string why) : why_(std::move(why)) {}
  std::optional<TIPAddress> FindAddress(LogSink& log) override {
    AddStatusLine(log, why_);
    return std::nullopt;
  }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<TAddressSource> MakeAddressSource(const TClientSettings& settings,
                                                  TCheckPageAnswers& answers,
                                                  TRouterAsks& router_asks) {
  TCheckIPSetting check_ip = ParseCheckIP(settings.CheckIP);
  switch (check_ip.kind) {
    case TCheckIPSetting::TKind::kPages:
      for (TCheckPage& page : check_ip.pages) {
        // ParseCheckIP sees only the checkip text, so the certificate file and the time bounds,
        // which come from other settings, are filled in before the pages are moved into the
        // source.
        page.ca_file = settings.CaFile;
        page.bounds = ExchangeBoundsFor(settings.Timeout);
      }
      return std::make_unique<TCheckPageSource>(std::move(check_ip.pages), answers);
    case TCheckIPSetting::TKind::kRouter:
      return std::make_unique<TRouterSource>(router_asks);
    case TCheckIPSetting::TKind::kInvalid:
      return std::make_unique<TNoSource>(std::move(check_ip.problem));
    // This case breaks out to the return below the switch, so the function gives a source on every
    // path and the caller need not expect null.
    case TCheckIPSetting::TKind::kLocal:
      break;
  }
  return std::make_unique<TLocalInterfaces>(settings.UseIPIndex);
}
