/*
 * Boils the answers of all router protocols down to one address or none. The loop goes through
 * every answer before anything is decided, so each protocol gets its log line even after a
 * disagreement. The verdicts then follow in a fixed order: disagreement, an address found, no
 * public address, no answer.
 */
#include "update/address/router/RouterAddress.h"

#include <vector>

#include "update/address/router/RouterAsks.h"
#include "update/address/router/SharedAddress.h"
#include "update/text/Ipv4Text.h"
#include "update/text/PrintableText.h"

std::optional<TIPAddress> FindRouterAddress(TRouterAsks& asks, LogSink& log,
                                            std::chrono::milliseconds within) {
  const std::vector<TRouterAnswer> answers = asks.AskAll(within);
  std::optional<TIPAddress> found;
  std::string found_by;
  bool disagree = false;
  bool no_public_address = false;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const TRouterAnswer& answer = answers[i];
    const std::string name = "Router (" + asks.Name(i) + ")";
    // The printable form is only for the log; the address is parsed from the router's raw text.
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
      found_by = asks.Name(i);
    } else if (*found != *address) {
      disagree = true;
    }
  }
  if (disagree) {
    AddStatusLine(log, "The router's answers disagree (" + found_by + " gives " +
                           FormatDottedQuad(*found) + "), so none of them is sent.");
    return std::nullopt;
  }
  // One address is enough: it stands even when another protocol reported no public address.
  if (found) return found;
  if (no_public_address) {
    AddStatusLine(log, "The router has no public address: " + SharedAddressWords() + ".");
  } else {
    std::string asked;
    for (std::size_t i = 0; i < asks.Count(); ++i) {
      // The separator goes in only once there is text before it, giving "UPnP IGD or NAT-PMP" for
      // two protocols.
      asked += (asked.empty() ? "" : " or ") + asks.Name(i);
    }
    AddStatusLine(log, "No router answered by " + asked + ".");
  }
  return std::nullopt;
}
