// The secure channel over Schannel, Windows' own TLS, through SSPI. The
// server's certificate is checked here rather than by Schannel, against the
// system's store through the chain engine, so that a cafile can add trust:
// a chain that ends in one of its certificates counts as trusted.
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
// After windows.h.
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
// The policy check's SECURITY_FLAG_ names; nothing of the library is called.
#include <wininet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/BoundedIo.h"
#include "net/SecureChannel.h"
#include "net/SockFunc.h"

namespace {

constexpr int kChunk = 16 * 1024;
// How many of a certificate's names a failure line lists.
constexpr int kNamesShown = 4;
// ISC_REQ_ALLOCATE_MEMORY has Schannel allocate the handshake tokens, which is why SendToken()
// frees them with FreeContextBuffer(). ISC_REQ_EXTENDED_ERROR lets it hand back an alert for the
// peer when the handshake fails.
constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                  ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
// TLS record types and the alert that says "protocol version".
constexpr unsigned char kAlertRecord = 0x15;
constexpr unsigned char kHandshakeRecord = 0x16;
constexpr unsigned char kProtocolVersionAlert = 70;
constexpr unsigned char kServerHello = 0x02;

// Widens byte by byte, with no code page involved. Where char is signed, the cast keeps a byte
// above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (const char c : text) wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

// Anything beyond ASCII turns into a question mark, one for each UTF-16 unit. A null pointer gives
// an empty string.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) {
    narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  }
  return narrow;
}

// Decides how a host is checked: an address is left out of the name indication and compared with
// the certificate's address entries, while a name goes to Schannel and to the policy check.
bool IsDottedAddress(const std::string& host) {
  return ParseDottedAddress(host) != kAddressNone &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string DateOf(const FILETIME& time) {
  SYSTEMTIME parts;
  if (!FileTimeToSystemTime(&time, &parts)) return "an unreadable date";
  return SecureDateText(parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute);
}

std::string DottedOf(const CRYPT_DATA_BLOB& address) {
  const BYTE* b = address.pbData;
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// The certificate's alternative names, as dotted addresses for IPv4 ones.
struct TAlternativeNames {
  std::vector<std::string> dns;
  std::vector<std::string> ip;
};

// Without the extension, or when it cannot be decoded, both lists come back empty;
// CheckCertificate() then refuses an address, and NamesOf() falls back to the common name.
TAlternativeNames AlternativeNamesOf(PCCERT_CONTEXT certificate) {
  TAlternativeNames names;
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return names;
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG makes the call allocate the decoded block itself, which LocalFree()
  // below gives back. The entries point into that block, so the loop copies them out as strings
  // first.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                           &size)) {
    return names;
  }
  for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
      names.dns.push_back(Narrow(entry.pwszDNSName));
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4) {
      names.ip.push_back(DottedOf(entry.IPAddress));
    }
  }
  LocalFree(decoded);
  return names;
}

std::string CommonNameOf(PCCERT_CONTEXT certificate) {
  std::array<char, 256> name{};
  CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                     name.data(), static_cast<DWORD>(name.size()));
  return name.data();
}

// DNS entries come first, then addresses, and the common name only if there are neither. With six
// entries the first four are listed and ", ..." stands for the rest.
std::string NamesOf(PCCERT_CONTEXT certificate) {
  const TAlternativeNames alternatives = AlternativeNamesOf(certificate);
  std::vector<std::string> all = alternatives.dns;
  all.insert(all.end(), alternatives.ip.begin(), alternatives.ip.end());
  if (all.empty()) {
    const std::string common = CommonNameOf(certificate);
    if (!common.empty()) all.push_back(common);
  }
  if (all.empty()) return "no name at all";
  std::string text;
  for (std::size_t i = 0; i < all.size() && i < kNamesShown; ++i) {
    if (i > 0) text += ", ";
    text += all[i];
  }
  if (all.size() > kNamesShown) text += ", ...";
  return text;
}

std::string SubjectOf(PCCERT_CONTEXT certificate) {
  std::array<char, 512> text{};
  CertNameToStrA(X509_ASN_ENCODING, &certificate->pCertInfo->Subject,
                 CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_COMMA_FLAG,
                 text.data(), static_cast<DWORD>(text.size()));
  std::string subject = text.data();
  // The same form OpenSSL gives on Linux: no blank after the commas.
  subject.erase(std::remove(subject.begin(), subject.end(), ' '), subject.end());
  return subject;
}

struct TStoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using TOwnedStore = std::unique_ptr<void, TStoreCloser>;

struct TCertificateFree {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};
using TOwnedCertificate = std::unique_ptr<const CERT_CONTEXT, TCertificateFree>;

struct TChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Far more than any bundle of roots; a larger file is no certificate file.
constexpr std::size_t kMaxPemFileBytes = 16 * 1024 * 1024;

// The file's bytes, or nothing when it cannot be read or is too large.
// Read through stdio rather than a file stream, whose locale machinery
// alone would double the size of every program linked with this.
std::optional<std::string> ReadPemFile(const std::string& path) {
  const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::string text;
  std::array<char, 16 * 1024> chunk;
  // A count of 0 ends the loop at the end of the file and on a read error alike; ferror() below
  // tells the two apart, so that a partly read file is refused.
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), file.get())) {
    if (text.size() + read > kMaxPemFileBytes) return std::nullopt;
    text.append(chunk.data(), read);
  }
  if (std::ferror(file.get())) return std::nullopt;
  return text;
}

// The PEM file's certificates in a store of their own; none when it holds none.
TOwnedStore ReadCaFile(const std::string& path) {
  const std::optional<std::string> text = ReadPemFile(path);
  if (!text) return nullptr;
  TOwnedStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return nullptr;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  for (std::size_t at = text->find(kBegin); at != std::string::npos; at = text->find(kBegin, at)) {
    const std::size_t end = text->find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = text->substr(at, end + kEnd.size() - at);
    // Moved past the block before anything can fail, so that `continue` on a block that does not
    // decode goes on to the next one rather than finding the same one again.
    at = end + kEnd.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  // One readable certificate is enough; with none, the null store makes Handshake() report
  // kCaFile.
  if (added == 0) return nullptr;
  return store;
}

// Bytes from the socket gather in incoming_, are decrypted there and move to plain_, from which
// Receive() serves the caller. Handshake() has to succeed before Send() or Receive(), since both
// work on the context it makes. incoming_ carries over from the handshake to the first records,
// because one read may hold the end of one and the start of the other. The socket is borrowed: the
// channel does not close it.
class TSchannelChannel : public TSecureChannel {
 public:
  explicit TSchannelChannel(TSecurePeer peer) : peer_(std::move(peer)) {}

  // The flags tell which handles were really made, since a handshake can stop before either
  // exists. What is left of the decrypted reply is overwritten before its memory is released.
  ~TSchannelChannel() override {
    if (have_context_) DeleteSecurityContext(&context_);
    if (have_credentials_) FreeCredentialsHandle(&credentials_);
    SecureZeroMemory(plain_.data(), plain_.size());
  }

  bool Handshake(TSocketHandle socket, TDeadline deadline) override {
    socket_ = socket;
    if (!peer_.ca_file.empty()) {
      ca_store_ = ReadCaFile(peer_.ca_file);
      if (!ca_store_) return Fail(TSecureFailure::kCaFile, peer_.ca_file);
    }
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    // SCH_CRED_MANUAL_CRED_VALIDATION leaves the server's certificate unchecked by Schannel: a
    // finished handshake says nothing about who answered until CheckCertificate() has agreed.
    // SCH_CRED_NO_DEFAULT_CREDS keeps Schannel from picking a client certificate by itself.
    settings.dwFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    wchar_t package[] = UNISP_NAME_W;
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                  nullptr, nullptr, &credentials_, nullptr) != SEC_E_OK) {
      // Systems that know no TLS 1.3 refuse the whole set.
      settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                    nullptr, nullptr, &credentials_, nullptr) != SEC_E_OK) {
        return Fail(TSecureFailure::kOther, "Schannel has no credentials to offer");
      }
    }
    have_credentials_ = true;
    if (!RunHandshake(deadline, true)) {
      if (error_.kind == TSecureFailure::kNone) ExplainHandshakeFailure();
      return false;
    }
    return CheckCertificate();
  }

  bool Send(std::string_view bytes, TDeadline deadline) override {
    SecPkgContext_StreamSizes sizes{};
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) {
      return false;
    }
    std::vector<char> record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer);
    bool sent = true;
    while (sent && !bytes.empty()) {
      // Longer input is split into records: with a cbMaximumMessage of 16384, 40000 bytes go out
      // as 16384, 16384 and 7232. One deadline covers them all together.
      const std::size_t length = std::min<std::size_t>(bytes.size(), sizes.cbMaximumMessage);
      std::memcpy(record.data() + sizes.cbHeader, bytes.data(), length);
      SecBuffer parts[4] = {
          {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<unsigned long>(length), SECBUFFER_DATA, record.data() + sizes.cbHeader},
          {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + length},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
      // The lengths are summed after the encryption because it may set a trailer shorter than
      // cbTrailer. The three parts lie next to each other, so one send carries them.
      sent = EncryptMessage(&context_, 0, &message, 0) == SEC_E_OK &&
             SendAllBytes(socket_, record.data(),
                          parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer, deadline);
      bytes.remove_prefix(length);
    }
    // The request held the password: no copy stays behind.
    SecureZeroMemory(record.data(), record.size());
    return sent;
  }

  int Receive(char* buffer, int capacity, TDeadline deadline) override {
    // Bytes left from an earlier record are served first, without touching the socket or the
    // deadline. When the peer's end arrives together with data, the data is handed over now and a
    // later call returns 0.
    while (plain_.empty()) {
      if (ended_) return 0;
      if (!DecryptOne(deadline)) return ended_ ? 0 : -1;
    }
    const std::size_t count =
        std::min<std::size_t>(plain_.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, plain_.data(), count);
    SecureZeroMemory(plain_.data(), count);
    plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
  }

  const TSecureError& Error() const override { return error_; }

  std::string Description() const override { return description_; }

 private:
  bool Fail(TSecureFailure kind, std::string detail = {}) {
    error_ = {kind, std::move(detail)};
    return false;
  }

  // Adds the peer's next bytes to incoming_; false when none came by the
  // deadline, or the peer closed or failed the socket.
  bool Fill(TDeadline deadline) {
    std::array<char, kChunk> chunk;
    const int count = ReceiveSomeBytes(socket_, chunk.data(), kChunk, deadline);
    if (count > 0) {
      incoming_.insert(incoming_.end(), chunk.data(), chunk.data() + count);
      // Collects until at least 16 bytes are held, taking at most 16 from one read: reads of 5 and
      // 40 bytes leave 21. The bytes stay consecutive, because a read that is cut short also ends
      // the collecting. ExplainHandshakeFailure() looks no further than byte 10.
      if (first_bytes_.size() < 16) {
        first_bytes_.insert(first_bytes_.end(), chunk.data(),
                            chunk.data() + std::min<int>(count, 16));
      }
      return true;
    }
    if (count == kReceiveTimedOut) {
      timed_out_ = true;
    } else {
      peer_closed_ = true;
    }
    return false;
  }

  bool SendToken(const SecBuffer& token, TDeadline deadline) {
    if (token.cbBuffer == 0 || token.pvBuffer == nullptr) return true;
    const bool sent =
        SendAllBytes(socket_, static_cast<const char*>(token.pvBuffer), token.cbBuffer, deadline);
    FreeContextBuffer(token.pvBuffer);
    if (!sent) peer_closed_ = true;
    return sent;
  }

  // Keeps what the last call left unread at the end of incoming_.
  void KeepExtra(const SecBuffer& extra) {
    // Only the count of unused bytes at the end matters here: of 1000 bytes with 200 extra, the
    // first 800 go. Without an extra part the whole buffer was used up.
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0) {
      incoming_.erase(incoming_.begin(), incoming_.end() - extra.cbBuffer);
    } else {
      incoming_.clear();
    }
  }

  // `start`: the first call, which makes the context; later calls (TLS 1.3's
  // messages after the handshake) go on with it.
  bool RunHandshake(TDeadline deadline, bool start) {
    // Each round gives Schannel the bytes collected so far, sends what it answers and reads more
    // when it has run out. The name is a local copy because the call takes a writable pointer.
    std::wstring target = Wide(peer_.host);
    bool first = start;
    for (;;) {
      // Built anew each round: the call changes the types and counts, and incoming_ may have moved
      // when Fill() enlarged it.
      SecBuffer in_parts[2] = {
          {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc in{SECBUFFER_VERSION, 2, in_parts};
      SecBuffer out_parts[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc out{SECBUFFER_VERSION, 1, out_parts};
      unsigned long attributes = 0;
      // Servers are named for the name indication; an address is not a name.
      wchar_t* name = IsDottedAddress(peer_.host) ? nullptr : target.data();
      status_ = InitializeSecurityContextW(&credentials_, first ? nullptr : &context_, name,
                                           kContextRequest, 0, 0, first ? nullptr : &in, 0,
                                           &context_, &out, &attributes, nullptr);
      // Set only once a context exists, as the destructor deletes it on this flag.
      if (first && (status_ == SEC_I_CONTINUE_NEEDED || status_ == SEC_E_OK)) have_context_ = true;
      first = false;
      // Part of a message: the bytes stay in incoming_, Fill() appends to them, and the call is
      // made again with more.
      if (status_ == SEC_E_INCOMPLETE_MESSAGE) {
        if (!Fill(deadline)) return false;
        continue;
      }
      // Sent before the status is judged, so that an alert Schannel makes for a failed handshake
      // can still reach the peer.
      if (!SendToken(out_parts[0], deadline)) return false;
      if (status_ == SEC_E_OK) {
        KeepExtra(in_parts[1]);
        return true;
      }
      if (status_ != SEC_I_CONTINUE_NEEDED) return false;
      if (in_parts[1].BufferType == SECBUFFER_EXTRA) {
        KeepExtra(in_parts[1]);
      } else {
        incoming_.clear();
      }
      // Leftover bytes may already hold the next message, so the socket is read only when there
      // are none; waiting first could stall until the deadline.
      if (incoming_.empty() && !Fill(deadline)) return false;
    }
  }

  void ExplainHandshakeFailure() {
    // Asked first, since a server that fell silent halfway leaves bytes that the tests below would
    // judge as if they were its whole answer.
    if (timed_out_) {
      Fail(TSecureFailure::kTimedOut);
      return;
    }
    const std::vector<unsigned char>& b = first_bytes_;
    if (b.empty()) {
      Fail(TSecureFailure::kBrokeOff);
      return;
    }
    // A TLS record starts with its type and a version whose first byte is 3. A plain HTTP reply
    // starts with "H", 0x48, and so ends here as kNotTls.
    if ((b[0] != kAlertRecord && b[0] != kHandshakeRecord) || (b.size() > 1 && b[1] != 0x03)) {
      Fail(TSecureFailure::kNotTls);
      return;
    }
    // Five bytes of record header come first. In an alert, byte 6 is the reason; in a server
    // hello, byte 5 is the message type, 6 to 8 its length, and 9 and 10 the version. A hello with
    // 03 01 there is TLS 1.0 and counts as old; 03 03 is TLS 1.2, which TLS 1.3 also writes in
    // this place.
    const bool version_alert =
        b[0] == kAlertRecord && b.size() > 6 && b[6] == kProtocolVersionAlert;
    const bool old_hello = b[0] == kHandshakeRecord && b.size() > 10 && b[5] == kServerHello &&
                           b[9] == 0x03 && b[10] < 0x03;
    if (version_alert || old_hello) {
      Fail(TSecureFailure::kOldProtocol);
      return;
    }
    // Comes after the byte tests, because a server may send its alert and then close: the alert
    // says more than the close does.
    if (peer_closed_) {
      Fail(TSecureFailure::kBrokeOff);
      return;
    }
    char code[32];
    std::snprintf(code, sizeof code, "Schannel status 0x%08lX",
                  static_cast<unsigned long>(status_));
    Fail(TSecureFailure::kOther, code);
  }

  bool CheckCertificate() {
    PCCERT_CONTEXT presented = nullptr;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented) !=
            SEC_E_OK ||
        presented == nullptr) {
      return Fail(TSecureFailure::kOther, "the server showed no certificate");
    }
    const TOwnedCertificate leaf(presented);

    CERT_CHAIN_PARA chain_settings{};
    chain_settings.cbSize = sizeof chain_settings;
    LPSTR server_use[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    chain_settings.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chain_settings.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_settings.RequestedUsage.Usage.rgpszUsageIdentifier = server_use;
    // The certificates the server sent with its own, and the cafile's, help
    // build the chain; trust still comes from the system's roots or the cafile.
    TOwnedStore helpers(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!helpers) return Fail(TSecureFailure::kOther, "out of memory");
    if (leaf->hCertStore != nullptr)
      CertAddStoreToCollection(helpers.get(), leaf->hCertStore, 0, 0);
    if (ca_store_) CertAddStoreToCollection(helpers.get(), ca_store_.get(), 0, 0);
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, helpers.get(), &chain_settings, 0,
                                 nullptr, &built)) {
      return Fail(TSecureFailure::kOther, "no certificate chain could be built");
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree> chain(built);

    // A cafile root may be unknown to the system, so the policy check is told to overlook that one
    // point when the chain ends in it. The policy also checks the host name, except for an
    // address, whose test comes further down.
    const bool root_from_cafile = EndsInCaFile(*chain);
    const bool address = IsDottedAddress(peer_.host);
    std::wstring server_name = Wide(peer_.host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // An address is checked against the certificate's address names below.
    ssl.fdwChecks = (root_from_cafile ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0) |
                    (address ? SECURITY_FLAG_IGNORE_CERT_CN_INVALID : 0);
    ssl.pwszServerName = server_name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict)) {
      return Fail(TSecureFailure::kOther, "the certificate could not be checked");
    }
    DWORD problem = verdict.dwError;
    if (problem == 0 && root_from_cafile) {
      // The policy was told to look past the unknown root: the rest of the
      // chain must still be sound.
      const DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                            CERT_TRUST_IS_OFFLINE_REVOCATION;
      // An unknown root or an unknown revocation state passes. Another bit, such as
      // CERT_TRUST_IS_NOT_SIGNATURE_VALID or CERT_TRUST_IS_PARTIAL_CHAIN, becomes CERT_E_CHAINING
      // and is reported as kUntrusted.
      if ((chain->TrustStatus.dwErrorStatus & ~allowed) != 0) {
        problem = static_cast<DWORD>(CERT_E_CHAINING);
      }
    }
    // The policy check skipped the name for an address, so this is the test that ties the
    // certificate to it. The texts must be equal, so the host has to be written as DottedOf()
    // writes it, without leading zeros.
    if (problem == 0 && address) {
      const TAlternativeNames names = AlternativeNamesOf(leaf.get());
      if (std::find(names.ip.begin(), names.ip.end(), peer_.host) == names.ip.end()) {
        problem = static_cast<DWORD>(CERT_E_CN_NO_MATCH);
      }
    }
    if (problem != 0) return ExplainCertificate(problem, leaf.get());
    description_ = ProtocolName() + ", " + SubjectOf(leaf.get());
    return true;
  }

  // Whether the chain's top is one of the cafile's certificates.
  bool EndsInCaFile(const CERT_CHAIN_CONTEXT& chain) const {
    if (!ca_store_ || chain.cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain.rgpChain[0];
    if (simple->cElement == 0) return false;
    const CERT_CONTEXT* top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    // CERT_FIND_EXISTING looks for this very certificate, not just one with the same subject. The
    // result is a reference of its own, which the owner frees.
    const TOwnedCertificate found(CertFindCertificateInStore(ca_store_.get(), X509_ASN_ENCODING, 0,
                                                             CERT_FIND_EXISTING, top, nullptr));
    return found != nullptr;
  }

  bool ExplainCertificate(DWORD problem, PCCERT_CONTEXT leaf) {
    switch (problem) {
      case static_cast<DWORD>(CERT_E_EXPIRED):
        // CERT_E_EXPIRED covers both ends of the validity period. CertVerifyTimeValidity() with a
        // null time compares with the present and is negative before NotBefore, which tells the
        // two cases apart.
        if (CertVerifyTimeValidity(nullptr, leaf->pCertInfo) < 0) {
          return Fail(TSecureFailure::kNotYetValid, DateOf(leaf->pCertInfo->NotBefore));
        }
        return Fail(TSecureFailure::kExpired, DateOf(leaf->pCertInfo->NotAfter));
      case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return Fail(TSecureFailure::kWrongName, NamesOf(leaf));
      case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
      case static_cast<DWORD>(CERT_E_CHAINING):
      case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
        return Fail(TSecureFailure::kUntrusted);
      default: {
        char code[48];
        std::snprintf(code, sizeof code, "certificate check status 0x%08lX",
                      static_cast<unsigned long>(problem));
        return Fail(TSecureFailure::kOther, code);
      }
    }
  }

  std::string ProtocolName() {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
      return "TLS";
    }
    if ((info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0) return "TLSv1.3";
    if ((info.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0) return "TLSv1.2";
    return "TLS";
  }

  // Decrypts the next record into plain_; false when the peer ended the
  // connection (ended_), failed it or the deadline passed.
  bool DecryptOne(TDeadline deadline) {
    for (;;) {
      if (!incoming_.empty()) {
        // Decryption happens in place: afterwards the parts point into incoming_, one at the data
        // and maybe one at the start of the next record. The empty ones are there for Schannel to
        // fill in.
        SecBuffer parts[4] = {
            {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
        const SECURITY_STATUS status = DecryptMessage(&context_, &message, 0, nullptr);
        if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
          const SecBuffer* extra = nullptr;
          for (const SecBuffer& part : parts) {
            if (part.BufferType == SECBUFFER_DATA && part.cbBuffer > 0) {
              const char* data = static_cast<const char*>(part.pvBuffer);
              plain_.insert(plain_.end(), data, data + part.cbBuffer);
            }
            if (part.BufferType == SECBUFFER_EXTRA) extra = &part;
          }
          // Copied out first, because `extra` points into the buffer that is overwritten next;
          // that buffer now holds plain text.
          std::vector<char> rest;
          if (extra != nullptr) {
            const char* start = static_cast<const char*>(extra->pvBuffer);
            rest.assign(start, start + extra->cbBuffer);
          }
          SecureZeroMemory(incoming_.data(), incoming_.size());
          incoming_ = std::move(rest);
          if (status == SEC_I_CONTEXT_EXPIRED) {
            ended_ = true;
            return !plain_.empty();
          }
          // TLS 1.3 hands its messages after the handshake (session tickets)
          // back to the handshake call.
          if (status == SEC_I_RENEGOTIATE && !RunHandshake(deadline, false)) return false;
          if (!plain_.empty()) return true;
          continue;
        }
        // An incomplete record waits in incoming_ for more bytes. On another status ended_ stays
        // false, so Receive() returns -1 rather than the 0 of a regular end.
        if (status != SEC_E_INCOMPLETE_MESSAGE) return false;
      }
      if (!Fill(deadline)) {
        // The server's end, with or without its close notice, ends the reply
        // as a closed plain connection does.
        if (peer_closed_ && !timed_out_) ended_ = true;
        return false;
      }
    }
  }

  TSecurePeer peer_;
  TSocketHandle socket_ = kNoSocket;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool have_credentials_ = false;
  bool have_context_ = false;
  SECURITY_STATUS status_ = SEC_E_OK;
  TOwnedStore ca_store_;
  std::vector<char> incoming_;
  std::vector<char> plain_;
  // The start of what the server sent first, to tell why a handshake failed
  // in the same words whatever status Schannel chose.
  std::vector<unsigned char> first_bytes_;
  bool peer_closed_ = false;
  bool timed_out_ = false;
  // Set by the peer's close notice, or when the connection is found closed or failed while more
  // bytes are awaited; Receive() then returns 0 once plain_ is empty.
  bool ended_ = false;
  TSecureError error_;
  std::string description_;
};

}  // namespace

// Only stores a copy of `peer`; the cafile, the credentials and the socket wait for Handshake().
std::unique_ptr<TSecureChannel> MakeSecureChannel(const TSecurePeer& peer) {
  return std::make_unique<TSchannelChannel>(peer);
}
