// The failure lines of a secure connection: one table for every backend, so
// that a user reads the same words on Linux and on Windows.
#include <cstdio>

#include "net/SecureChannel.h"

// Chooses one sentence by error.kind. error.detail goes in as it stands, and what it must hold
// depends on the kind: a date for the two validity cases, a name for kWrongName, a file for
// kCaFile. host is read for kWrongName alone.
std::string SecureFailureText(const TSecureError& error, const std::string& host) {
  switch (error.kind) {
    case TSecureFailure::kNone:
      return {};
    case TSecureFailure::kExpired:
      return "the server's certificate expired on " + error.detail;
    case TSecureFailure::kNotYetValid:
      return "the server's certificate is not valid before " + error.detail;
    case TSecureFailure::kUntrusted:
      return "the server's certificate is issued by an authority this system does not trust";
    case TSecureFailure::kWrongName:
      return "the server's certificate is made for " + error.detail + " and not for " + host;
    case TSecureFailure::kOldProtocol:
      return "the server offers only old protocol versions, and TLS 1.2 or newer is needed";
    case TSecureFailure::kBrokeOff:
      return "the server broke off the handshake";
    case TSecureFailure::kNotTls:
      return "the server did not answer with a TLS handshake";
    case TSecureFailure::kTimedOut:
      return "the server did not complete the handshake in time";
    case TSecureFailure::kCaFile:
      return "no certificate could be read from the cafile " + error.detail;
    case TSecureFailure::kNoLibrary:
      return "secure connections need OpenSSL: " + error.detail;
    case TSecureFailure::kOther:
      return "the secure connection failed: " + error.detail;
  }
  // With no default case, a compiler that checks switches can report a kind added without a text.
  // A value outside the enumerators ends here, with the same empty text as kNone.
  return {};
}

std::string SecureDateText(int year, int month, int day, int hour, int minute) {
  char text[32];
  // Nothing is adjusted, so month must already count from 1: 2025, 3, 7, 9, 5 gives "2025-03-07
  // 09:05 UTC", 20 characters plus the terminator.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", year, month, day, hour, minute);
  return text;
}
