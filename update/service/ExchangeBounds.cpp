/*
 * Turns the settings' timeout text into wait bounds: "90" gives 60 seconds each for connect and
 * first_data, "0" leaves their defaults, and reply_completion keeps its own value either way.
 */
#include "update/service/ExchangeBounds.h"

#include <algorithm>

#include "update/text/LenientInteger.h"

std::optional<int> TimeoutSeconds(std::string_view text) {
  const int seconds = ParseLenientInteger(text);
  if (seconds <= 0) return std::nullopt;
  return std::min(seconds, kLongestTimeoutSeconds);
}

TExchangeBounds ExchangeBoundsFor(std::string_view timeout) {
  TExchangeBounds bounds;
  if (const std::optional<int> seconds = TimeoutSeconds(timeout)) {
    bounds.connect = std::chrono::seconds(*seconds);
    bounds.first_data = std::chrono::seconds(*seconds);
  }
  return bounds;
}
