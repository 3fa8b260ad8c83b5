// The client side of the update protocol: connect, send the request, read
// the reply.
#ifndef KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_
#define KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "net/SecureChannel.h"
#include "net/SockFunc.h"
#include "update/service/ExchangeBounds.h"
#include "update/service/Reply.h"
#include "update/text/ServerText.h"

constexpr std::uint16_t kDefaultServerPort = kHttpPort;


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
