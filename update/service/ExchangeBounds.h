// How long one exchange with a server may wait at each stage. Each exchange
// carries its own bounds, so that the settings (and tests) can shorten them
// without touching anybody else's.
#ifndef KESTRUNE_UPDATE_SERVICE_EXCHANGEBOUNDS_H_
#define KESTRUNE_UPDATE_SERVICE_EXCHANGEBOUNDS_H_

#include <chrono>
#include <optional>
#include <string_view>

struct TExchangeBounds {
  // How long a connect waits for the server's answer, a secure connection's
  // handshake included: about as long as Windows itself waits on an
  // unanswered one. Linux would go on for over two minutes, and wine with
  // it, during which a run could not end.
  std::chrono::milliseconds connect{21000};
  // How long the server may take to accept the request and start its reply.
  std::chrono::milliseconds first_data{14250};
  // How long the rest of the reply may take once its first bytes are in.
  std::chrono::milliseconds reply_completion{1000};
};

// The longest "timeout" the settings may ask for; a longer one counts as
// this, so that a run with both waits at their longest still ends well
// within the three minutes the packaged timer's service allows it.
constexpr int kLongestTimeoutSeconds = 60;

// The settings' "timeout" line, read like useip#: its seconds, capped at
// kLongestTimeoutSeconds, or none when it is absent or not above 0.
std::optional<int> TimeoutSeconds(std::string_view text);

// The bounds for the settings' "timeout" line: the connect and the wait for
// the reply's first bytes take at most that many seconds each; without one,
// the defaults hold.
TExchangeBounds ExchangeBoundsFor(std::string_view timeout);

#endif  // KESTRUNE_UPDATE_SERVICE_EXCHANGEBOUNDS_H_
