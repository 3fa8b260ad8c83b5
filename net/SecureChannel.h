// TLS over a connected socket. One backend per platform implements it
// (SecureChannelOpenSsl.cpp, SecureChannelSchannel.cpp) and each program
// links exactly one; whoever asks for a secure connection never learns
// which library answered.
#ifndef KESTRUNE_NET_SECURECHANNEL_H_
#define KESTRUNE_NET_SECURECHANNEL_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "net/SockDef.h"

using TDeadline = std::chrono::steady_clock::time_point;

// Who the server must prove to be.
struct TSecurePeer {
  // The name or dotted IPv4 address the certificate must be made for; a
  // name is also sent as the server name indication.
  std::string host;
  // A PEM file of certificates trusted beside the system's own store; empty
  // for the system's store alone.
  std::string ca_file;
};

// Why a secure connection could not be made, in the same words whichever
// backend found it.
enum class TSecureFailure {
  kNone,
  kExpired,      // detail: the date the certificate ended
  kNotYetValid,  // detail: the date it begins
  kUntrusted,    // no trusted authority vouches for the certificate
  kWrongName,    // detail: the names the certificate is made for
  kOldProtocol,  // the server speaks only versions older than TLS 1.2
  kBrokeOff,     // the server closed or reset the connection mid-handshake
  kNotTls,       // what came back was no TLS handshake
  kTimedOut,     // the handshake did not end within its bound
  kCaFile,       // detail: the cafile that held no readable certificate
  kNoLibrary,    // detail: why the TLS library could not be loaded
  kOther,        // detail: the library's own words
};

struct TSecureError {
  TSecureFailure kind = TSecureFailure::kNone;
  std::string detail;
};

// The failure in plain words for the log, naming `host` where it matters.
std::string SecureFailureText(const TSecureError& error, const std::string& host);

// A date the way failure lines show it: "2026-12-15 22:32 UTC".
std::string SecureDateText(int year, int month, int day, int hour, int minute);

class TSecureChannel {
 public:
  virtual ~TSecureChannel() = default;

  // Runs the handshake over `socket` (connected, non-blocking), checks the
  // certificate chain and the host, and gives up at `deadline`. Nothing of
  // the caller's leaves before this returns true; on false, Error() says why.
  virtual bool Handshake(TSocketHandle socket, TDeadline deadline) = 0;

  // Sends every byte of `bytes`; false when the peer fails it or the deadline
  // passes.
  virtual bool Send(std::string_view bytes, TDeadline deadline) = 0;

  // Waits until `deadline` for the peer's bytes: their count, 0 once the peer
  // has ended the connection, or -1 on a failure or when the deadline passed.
  virtual int Receive(char* buffer, int capacity, TDeadline deadline) = 0;

  virtual const TSecureError& Error() const = 0;

  // After a handshake: the protocol version and the subject of the server's
  // certificate, e.g. "TLSv1.3, CN=update.example".
  virtual std::string Description() const = 0;
};

std::unique_ptr<TSecureChannel> MakeSecureChannel(const TSecurePeer& peer);

#endif  // KESTRUNE_NET_SECURECHANNEL_H_
