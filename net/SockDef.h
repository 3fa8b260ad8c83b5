// Constants, the IPv4 socket-address record and the socket error texts.
#ifndef KESTRUNE_NET_SOCKDEF_H_
#define KESTRUNE_NET_SOCKDEF_H_

#include <cstdint>
#include <string>

// A socket handle in a 32-bit integer; kNoSocket means there is none.
using TSocketHandle = std::int32_t;
constexpr TSocketHandle kNoSocket = -1;

// An IPv4 address: its four bytes, in memory order, are the address in
// network order. kAddressNone (255.255.255.255) is also what the resolving
// operations return when they fail.
using TIPAddress = std::uint32_t;
constexpr TIPAddress kAddressNone = 0xFFFFFFFFu;

constexpr std::uint16_t kAfInet = 2;
constexpr std::uint16_t kSockStream = 1;
constexpr std::uint16_t kIpProtoTcp = 6;

// The 16-byte record the platform's connect takes: family, port and address
// in network order, then eight zero bytes.
struct TSockAddrIn {
  std::uint16_t sin_family = 0;
  std::uint16_t sin_port = 0;
  TIPAddress sin_addr = 0;
  std::uint8_t sin_zero[8] = {};
};
static_assert(sizeof(TSockAddrIn) == 16, "the platform expects a 16-byte record");

// Error codes follow the Windows Sockets numbering: 10000 plus the classic
// BSD error number.
constexpr int kErrorInterrupted = 10004;
constexpr int kErrorWouldBlock = 10035;
// Failed host-name lookups report these four, which have no text.
constexpr int kErrorHostNotFound = 11001;
constexpr int kErrorTryAgain = 11002;
constexpr int kErrorNoRecovery = 11003;
constexpr int kErrorNoData = 11004;

// The message for a socket error code; a code without an entry gives the
// empty text.
std::string SocketErrorText(int code);

#endif  // KESTRUNE_NET_SOCKDEF_H_
