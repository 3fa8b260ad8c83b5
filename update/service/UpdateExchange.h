// The client side of the update protocol: connect, send the request, read
// the reply.
#ifndef KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_
#define KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_

#include <cstdint>
#include <string>

#include "net/SockFunc.h"
#include "update/service/Reply.h"

constexpr std::uint16_t kDefaultServerPort = 80;

// How long the server may take to accept the request and start its reply.
constexpr int kFirstDataTimeoutMs = 14250;
// How long the rest of the reply may take once its first bytes are in.
constexpr int kReplyCompletionMs = 1000;

// The exchange's state, kept from run to run.
struct TUpdateExchange {
  std::uint16_t ServerPort = kDefaultServerPort;
  TOwnedSocket ServerSocket;
  // Why the latest connection attempt failed; empty after a successful one.
  std::string ConnectError;
  TReply Reply;
};

struct TServerAddress {
  std::string host;
  std::uint16_t port;
};

// A server text may end in ":PORT" (1 to 65535); without a valid one the
// whole text is the host and the port is `default_port`.
TServerAddress SplitServerAddress(const std::string& server, std::uint16_t default_port);

// True when the connection stands; otherwise ConnectError says why and no
// socket is left open.
bool ConnectToServer(TUpdateExchange& exchange, const std::string& server);

// Sends the request line with the closing empty line, reads the reply into
// exchange.Reply and closes the connection. The request, which holds the
// password, is wiped once it is out.
void SendRequest(TUpdateExchange& exchange, std::string request_line);

#endif  // KESTRUNE_UPDATE_SERVICE_UPDATEEXCHANGE_H_
