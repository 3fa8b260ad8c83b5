#include "update/address/router/RouterAddress.h"

#include <future>
#include <thread>
#include <utility>

#include "update/address/CheckPages.h"
#include "update/address/Reachability.h"
#include "update/text/Ipv4Text.h"
#include "update/text/PrintableText.h"

namespace {

std::string Duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
}

}  // namespace

std::optional<TIPAddress> FindRouterAddress(const TRouterProtocols& protocols, LogSink& log,
                                            std::chrono::milliseconds within) {
  // Each protocol waits for the network on its own, so asking them side by
  // side keeps the whole search within the longest of their bounds. The
  // libraries bound each of their waits but not a peer that keeps trickling
  // bytes: a protocol still busy at the end of `within` is left to finish on
  // its thread, which owns what it uses, and counts as no answer.
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<std::future<TRouterAnswer>> pending;
  for (const std::shared_ptr<TRouterProtocol>& protocol : protocols) {
    auto ask = std::make_shared<std::packaged_task<TRouterAnswer()>>(
        [protocol] { return protocol->Ask(); });
    pending.push_back(ask->get_future());
    std::thread([ask] { (*ask)(); }).detach();
  }
  std::optional<TIPAddress> found;
  std::string found_by;
  bool disagree = false;
  bool no_public_address = false;
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    const TRouterAnswer answer =
        pending[i].wait_until(deadline) == std::future_status::ready
            ? pending[i].get()
            : TRouterAnswer{TRouterAnswer::TKind::kNoAnswer,
                            "no complete answer within " + Duration(within)};
    const std::string name = "Router (" + protocols[i]->Name() + ")";
    const std::string text = PrintableText(answer.text);
    std::optional<TIPAddress> address;
    switch (answer.kind) {
      case TRouterAnswer::TKind::kAddress:
        address = ParseDottedQuad(answer.text);
        if (!address) {
          AddStatusLine(log, name + " answered \"" + text + "\", which is not an IPv4 address.");
        } else if (*address == 0) {
          // The router's way of saying it has no address of its own outside.
          AddStatusLine(log, name + " has no public address (it gives 0.0.0.0).");
          no_public_address = true;
          address.reset();
        } else {
          AddStatusLine(log,
                        name + " gives the public address " + FormatDottedQuad(*address) + ".");
        }
        break;
      case TRouterAnswer::TKind::kNoPublicAddress:
        AddStatusLine(log, name + " has no public address (" + text + ").");
        no_public_address = true;
        break;
      case TRouterAnswer::TKind::kNoAnswer:
        AddStatusLine(log, name + ": " + text + ".");
        break;
    }
    if (!address) continue;
    if (!found) {
      found = address;
      found_by = protocols[i]->Name();
    } else if (*found != *address) {
      disagree = true;
    }
  }
  if (disagree) {
    AddStatusLine(log, "The router's answers disagree (" + found_by + " gives " +
                           FormatDottedQuad(*found) + "), so none of them is sent.");
    return std::nullopt;
  }
  if (found) return found;
  if (no_public_address) {
    AddStatusLine(log, "The router has no public address: " + SharedAddressWords() + ".");
  } else {
    std::string asked;
    for (const auto& protocol : protocols) {
      asked += (asked.empty() ? "" : " or ") + protocol->Name();
    }
    AddStatusLine(log, "No router answered by " + asked + ".");
  }
  return std::nullopt;
}
