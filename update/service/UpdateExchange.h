// The client side of the update protocol: connect, send the request, read
// the reply.
#ifndef KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_
#define KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/SecureChannel.h"
#include "net/SockFunc.h"
#include "update/service/ExchangeBounds.h"
#include "update/service/Reply.h"

constexpr std::uint16_t kDefaultServerPort = 80;
constexpr std::uint16_t kDefaultSecurePort = 443;

struct TServerAddress {
  std::string host;
  std::uint16_t port;
  bool secure = false;
};

// The exchange's state, kept from run to run.
struct TUpdateExchange {
  std::uint16_t ServerPort = kDefaultServerPort;
  TOwnedSocket ServerSocket;
  // Why the latest connection attempt failed; empty after a successful one.
  std::string ConnectError;
  TReply Reply;
  // Where the latest connection went.
  TServerAddress Target;
  // PEM certificates a secure connection trusts beside the system's store.
  std::string CaFile;
  // How long the next exchange may wait at each stage.
  TExchangeBounds Bounds;
  // The open connection's protection, when it is a secure one.
  std::unique_ptr<TSecureChannel> Secure;
  // The secure connection's protocol and certificate subject, for the log;
  // empty for a plain connection.
  std::string SecureDescription;
};

// A server text may end in ":PORT" (1 to 65535); without a valid one the
// whole text is the host and the port is `default_port`.
TServerAddress SplitServerAddress(const std::string& server, std::uint16_t default_port);

// A server text that starts with "https://" (in any case) asks for a secure
// connection: "https://HOST[:PORT]", with port 443 unless one is given and an
// optional "/" at the end. None when the rest is not such a host and port; a
// text without the prefix is split as SplitServerAddress splits it.
std::optional<TServerAddress> ParseServerText(const std::string& server,
                                              std::uint16_t default_port);

// What a Host: line names for `target`: the host, with the port when it is
// not the scheme's own.
std::string HostLineValue(const TServerAddress& target);

// Connects to the server the text names, plain or secure. True when the
// connection stands (for a secure one: the handshake is done and the
// certificate holds for the host); otherwise ConnectError says why and no
// socket is left open.
bool ConnectToServer(TUpdateExchange& exchange, const std::string& server);

// Sends the request line with the closing empty line, reads the reply into
// exchange.Reply and closes the connection. The request, which holds the
// password, is wiped once it is out.
void SendRequest(TUpdateExchange& exchange, std::string request_line);

#endif  // KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_
