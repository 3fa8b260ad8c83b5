#include "update/service/UpdateExchange.h"

#include <array>
#include <chrono>
#include <string_view>

#include "net/BoundedIo.h"
#include "net/Deadline.h"
#include "update/text/PrintableText.h"
#include "update/text/WipeText.h"

namespace {

constexpr std::size_t kMaxShortText = 255;
// The request line's own line end and the empty line that closes the request.
constexpr std::string_view kEndOfRequest = "\r\n\r\n";

using Clock = std::chrono::steady_clock;

std::string Shortened(std::string text) {
  if (text.size() > kMaxShortText) text.resize(kMaxShortText);
  return text;
}

std::string FailureText(const char* what) {
  return Shortened(std::string(what) + " (" + SocketErrorText(LastSocketError()) + ")");
}

bool Retryable(int error) { return error == kErrorWouldBlock || error == kErrorInterrupted; }

// Reads until the server closes, the buffer is full or `deadline` passes.
std::size_t ReceiveReply(TSocketHandle handle, char* buffer, Clock::time_point deadline) {
  std::size_t length = 0;
  while (length < kReplyCapacity) {
    const int count =
        ReceiveBytes(handle, buffer + length, kReplyCapacity - static_cast<int>(length), 0);
    if (count > 0) {
      length += static_cast<std::size_t>(count);
    } else if (count == 0 || !Retryable(LastSocketError()) ||
               PollReadable(handle, MillisecondsUntil(deadline)) <= 0) {
      break;
    }
  }
  return length;
}

// The same over a secure channel: the first bytes by `first_data`, the rest
// within `completion` after them.
std::size_t ReceiveSecureReply(TSecureChannel& channel, char* buffer, Clock::time_point first_data,
                               Clock::duration completion) {
  int count = channel.Receive(buffer, kReplyCapacity, first_data);
  if (count <= 0) return 0;
  std::size_t length = static_cast<std::size_t>(count);
  const Clock::time_point complete = Clock::now() + completion;
  while (length < kReplyCapacity) {
    count = channel.Receive(buffer + length, kReplyCapacity - static_cast<int>(length), complete);
    if (count <= 0) break;
    length += static_cast<std::size_t>(count);
  }
  return length;
}

}  // namespace

bool ConnectToServer(TUpdateExchange& exchange, const std::string& server) {
  exchange.ConnectError.clear();
  exchange.SecureDescription.clear();
  exchange.Secure.reset();
  exchange.ServerSocket.Close();

  TOwnedSocket socket(OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp));
  if (socket.get() == kNoSocket) {
    // Misspelt, and kept so letter for letter: the words are the client's
    // own, and people and scripts that watch its log look for them as they are.
    exchange.ConnectError = FailureText("Unable to intiailize socket");
    return false;
  }
  const std::optional<TServerAddress> target = ParseServerText(server, exchange.ServerPort);
  if (!target) {
    exchange.ConnectError = "not an https://HOST[:PORT] address";
    return false;
  }
  exchange.Target = *target;
  TIPAddress address = ParseDottedAddress(target->host);
  if (address == kAddressNone) address = ResolveHostAddress(target->host);
  if (address == kAddressNone) {
    exchange.ConnectError = FailureText("Unable to get hostname");
    return false;
  }
  TSockAddrIn record;
  record.sin_family = kAfInet;
  record.sin_port = HostToNetworkShort(target->port);
  record.sin_addr = address;
  // The handshake counts within the connect's own bound.
  const Clock::time_point connect_bound = Clock::now() + exchange.Bounds.connect;
  if (ConnectSocket(socket.get(), record, static_cast<int>(exchange.Bounds.connect.count())) ==
      -1) {
    exchange.ConnectError = FailureText("Unable to connect");
    return false;
  }
  SetBlocking(socket.get(), false);
  if (target->secure) {
    std::unique_ptr<TSecureChannel> channel = MakeSecureChannel({target->host, exchange.CaFile});
    if (!channel->Handshake(socket.get(), connect_bound)) {
      exchange.ConnectError =
          Shortened(PrintableText(SecureFailureText(channel->Error(), target->host)));
      return false;
    }
    exchange.SecureDescription = PrintableText(channel->Description());
    exchange.Secure = std::move(channel);
  }
  exchange.ServerSocket = std::move(socket);
  return true;
}

void SendRequest(TUpdateExchange& exchange, std::string request_line) {
  const TSocketHandle handle = exchange.ServerSocket.get();
  const TExchangeBounds& bounds = exchange.Bounds;
  const Clock::time_point give_up = Clock::now() + bounds.first_data;
  // One buffer of the right size from the start, so that no copy of the
  // password is left behind in memory given back by a growing string; both
  // are wiped before the wait for the reply.
  std::string request;
  request.reserve(request_line.size() + kEndOfRequest.size());
  request.append(request_line).append(kEndOfRequest);
  WipeText(request_line);
  if (exchange.Secure) {
    exchange.Secure->Send(request, give_up);
  } else {
    SendAllBytes(handle, request.data(), request.size(), give_up);
  }
  WipeText(request);

  std::array<char, kReplyCapacity> received;
  std::size_t length = 0;
  if (exchange.Secure) {
    length =
        ReceiveSecureReply(*exchange.Secure, received.data(), give_up, bounds.reply_completion);
  } else if (PollReadable(handle, MillisecondsUntil(give_up)) > 0) {
    // The server's close counts as ready too: then there is nothing to wait for.
    length = ReceiveReply(handle, received.data(), Clock::now() + bounds.reply_completion);
  }
  StoreReply(exchange.Reply, std::string_view(received.data(), length));
  exchange.Secure.reset();
  exchange.ServerSocket.Close();
}
