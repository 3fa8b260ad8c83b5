#include "update/service/UpdateExchange.h"

#include <chrono>
#include <string_view>

#include "net/Deadline.h"
#include "update/text/WipeText.h"

namespace {

constexpr std::size_t kMaxShortText = 255;
// The request line's own line end and the empty line that closes the request.
constexpr std::string_view kEndOfRequest = "\r\n\r\n";

using Clock = std::chrono::steady_clock;

std::string FailureText(const char* what) {
  std::string text = std::string(what) + " (" + SocketErrorText(LastSocketError()) + ")";
  if (text.size() > kMaxShortText) text.resize(kMaxShortText);
  return text;
}

bool Retryable(int error) { return error == kErrorWouldBlock || error == kErrorInterrupted; }

// Repeats the send until every byte is out, the peer fails it, or the deadline passes.
void SendAll(TSocketHandle handle, const std::string& text, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const int count =
        SendBytes(handle, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (!Retryable(LastSocketError()) ||
               PollWritable(handle, MillisecondsUntil(deadline)) <= 0) {
      return;
    }
  }
}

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

}  // namespace

TServerAddress SplitServerAddress(const std::string& server, std::uint16_t default_port) {
  const std::size_t colon = server.rfind(':');
  if (colon == std::string::npos) return {server, default_port};
  const std::string digits = server.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return {server, default_port};
  }
  const unsigned long port = std::stoul(digits);
  if (port < 1 || port > 65535) return {server, default_port};
  return {server.substr(0, colon), static_cast<std::uint16_t>(port)};
}

bool ConnectToServer(TUpdateExchange& exchange, const std::string& server) {
  exchange.ConnectError.clear();
  exchange.ServerSocket.Close();

  TOwnedSocket socket(OpenStreamSocket(kAfInet, kSockStream, kIpProtoTcp));
  if (socket.get() == kNoSocket) {
    // Misspelt, and kept so letter for letter: the words are the client's
    // own, and people and scripts that watch its log look for them as they are.
    exchange.ConnectError = FailureText("Unable to intiailize socket");
    return false;
  }
  const TServerAddress target = SplitServerAddress(server, exchange.ServerPort);
  TIPAddress address = ParseDottedAddress(target.host);
  if (address == kAddressNone) address = ResolveHostAddress(target.host);
  if (address == kAddressNone) {
    exchange.ConnectError = FailureText("Unable to get hostname");
    return false;
  }
  TSockAddrIn record;
  record.sin_family = kAfInet;
  record.sin_port = HostToNetworkShort(target.port);
  record.sin_addr = address;
  if (ConnectSocket(socket.get(), record) == -1) {
    exchange.ConnectError = FailureText("Unable to connect");
    return false;
  }
  SetBlocking(socket.get(), false);
  exchange.ServerSocket = std::move(socket);
  return true;
}

void SendRequest(TUpdateExchange& exchange, std::string request_line) {
  const TSocketHandle handle = exchange.ServerSocket.get();
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(kFirstDataTimeoutMs);
  // One buffer of the right size from the start, so that no copy of the
  // password is left behind in memory given back by a growing string; both
  // are wiped before the wait for the reply.
  std::string request;
  request.reserve(request_line.size() + kEndOfRequest.size());
  request.append(request_line).append(kEndOfRequest);
  WipeText(request_line);
  SendAll(handle, request, give_up);
  WipeText(request);

  // The server's close counts as ready too: then there is nothing to wait for.
  std::array<char, kReplyCapacity> received;
  std::size_t length = 0;
  if (PollReadable(handle, MillisecondsUntil(give_up)) > 0) {
    length = ReceiveReply(handle, received.data(),
                          Clock::now() + std::chrono::milliseconds(kReplyCompletionMs));
  }
  StoreReply(exchange.Reply, std::string_view(received.data(), length));
  exchange.ServerSocket.Close();
}
