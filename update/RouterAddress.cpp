/*
 * Asks several protocols at once for the router's public address and returns one only when the
 * usable answers agree. Questions run on their own threads; the answers are then taken in list
 * order, each logged and reduced to an address or nothing. Disagreement, or no usable address,
 * ends in a closing log line and an empty result.
 */
#include "update/RouterAddress.h"

#include <future>
#include <utility>

#include "update/CheckPages.h"
#include "update/LocalAddress.h"
#include "update/PrintableText.h"
#include "update/Reachability.h"

std::optional<TIPAddress> FindRouterAddress(const TRouterProtocols& protocols, LogSink& log) {
  // Each protocol waits for the network on its own, so asking them side by
  // side keeps the whole search within the longest of their bounds.
  std::vector<std::future<TRouterAnswer>> pending;
  // The tasks hold references into `protocols`, so the list must stay unchanged until they finish.
  // Futures from std::async wait in their destructors, so even an exception leaves no task running
  // past this function.
  for (const auto& protocol : protocols) {
    // The explicit launch policy matters: a deferred task would run only inside get(), one after
    // another.
    pending.push_back(std::async(std::launch::async, [&protocol] { return protocol->Ask(); }));
  }
  std::optional<TIPAddress> found;
  std::string found_by;
  bool disagree = false;
  bool no_public_address = false;
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    // Waits for this protocol even if a later one is ready, which keeps the log in list order. An
    // exception from Ask is rethrown here.
    const TRouterAnswer answer = pending[i].get();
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
  // An address from one protocol outweighs another's report of having none.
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
