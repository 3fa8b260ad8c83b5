// The secure channel over OpenSSL. The library never touches the socket:
// it reads and writes memory buffers, and this file moves their bytes with
// the socket layer's bounded calls, so that every wait keeps its deadline.
// OpenSSL itself is loaded by the first handshake (net/OpenSslLibrary.h).
#include <array>
#include <ctime>
#include <memory>

#include "net/BoundedIo.h"
#include "net/OpenSslLibrary.h"
#include "net/SecureChannel.h"
#include "net/SockFunc.h"

namespace {

constexpr int kChunk = 16 * 1024;
// How many of a certificate's names a failure line lists.
constexpr int kNamesShown = 4;
// Where SSL_set_app_data keeps the channel an SSL object belongs to.
constexpr int kAppDataIndex = 0;

// OpenSSL's functions. Only code that runs after a handshake has loaded the
// library calls this: every OpenSSL object is made after that.
const openssl::TFunctions& OpenSsl() {
  std::string unused;
  return *openssl::Load(unused);
}

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { OpenSsl().SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { OpenSsl().SSL_free(ssl); }
};
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { OpenSsl().GENERAL_NAMES_free(names); }
};
struct BioFree {
  void operator()(BIO* bio) const { OpenSsl().BIO_free(bio); }
};

// What OpenSSL's headers define as macros over the loaded functions.
long MemoryBioData(BIO* bio, char** bytes) {
  return OpenSsl().BIO_ctrl(bio, BIO_CTRL_INFO, 0, bytes);
}
void SetMemoryBioEofReturn(BIO* bio, long value) {
  OpenSsl().BIO_ctrl(bio, BIO_C_SET_BUF_MEM_EOF_RETURN, value, nullptr);
}
void ResetBio(BIO* bio) { OpenSsl().BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr); }
int NameCount(const GENERAL_NAMES* names) {
  return OpenSsl().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(names));
}
const GENERAL_NAME* NameAt(const GENERAL_NAMES* names, int index) {
  return static_cast<const GENERAL_NAME*>(
      OpenSsl().OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK*>(names), index));
}

bool IsDottedAddress(const std::string& host) {
  return ParseDottedAddress(host) != kAddressNone &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string DateOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || OpenSsl().ASN1_TIME_to_tm(time, &parts) != 1) return "an unreadable date";
  return SecureDateText(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                        parts.tm_min);
}

std::string AsciiOf(const ASN1_STRING* text) {
  return std::string(reinterpret_cast<const char*>(OpenSsl().ASN1_STRING_get0_data(text)),
                     static_cast<std::size_t>(OpenSsl().ASN1_STRING_length(text)));
}

// The names a certificate is made for: its alternative names, else the
// common name, as a host check would read them.
std::string NamesOf(X509* certificate) {
  std::string names;
  int listed = 0;
  const auto add = [&](const std::string& name) {
    if (listed == kNamesShown) names += ", ...";
    if (listed++ >= kNamesShown) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> alternatives(static_cast<GENERAL_NAMES*>(
      OpenSsl().X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; alternatives && i < NameCount(alternatives.get()); ++i) {
    const GENERAL_NAME* name = NameAt(alternatives.get(), i);
    if (name->type == GEN_DNS) add(AsciiOf(name->d.dNSName));
    if (name->type == GEN_IPADD && OpenSsl().ASN1_STRING_length(name->d.iPAddress) == 4) {
      const unsigned char* bytes = OpenSsl().ASN1_STRING_get0_data(name->d.iPAddress);
      add(std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
          std::to_string(bytes[2]) + "." + std::to_string(bytes[3]));
    }
  }
  if (listed == 0) {
    const X509_NAME* subject = OpenSsl().X509_get_subject_name(certificate);
    const int index = OpenSsl().X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
      add(AsciiOf(
          OpenSsl().X509_NAME_ENTRY_get_data(OpenSsl().X509_NAME_get_entry(subject, index))));
    }
  }
  return listed == 0 ? "no name at all" : names;
}

std::string SubjectOf(X509* certificate) {
  const std::unique_ptr<BIO, BioFree> text(OpenSsl().BIO_new(OpenSsl().BIO_s_mem()));
  if (!text ||
      OpenSsl().X509_NAME_print_ex(text.get(), OpenSsl().X509_get_subject_name(certificate), 0,
                                   XN_FLAG_RFC2253) < 0) {
    return {};
  }
  char* bytes = nullptr;
  const long length = MemoryBioData(text.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

class TOpenSslChannel : public TSecureChannel {
 public:
  explicit TOpenSslChannel(TSecurePeer peer) : peer_(std::move(peer)) {}

  bool Handshake(TSocketHandle socket, TDeadline deadline) override {
    socket_ = socket;
    std::string problem;
    if (openssl::Load(problem) == nullptr) return Fail(TSecureFailure::kNoLibrary, problem);
    if (!Prepare()) return false;
    if (Drive([this] { return OpenSsl().SSL_connect(ssl_.get()); }, deadline) > 0) return true;
    if (error_.kind == TSecureFailure::kNone) ExplainHandshakeFailure();
    return false;
  }

  bool Send(std::string_view bytes, TDeadline deadline) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int count = Drive(
          [&] {
            return OpenSsl().SSL_write(ssl_.get(), bytes.data() + sent,
                                       static_cast<int>(bytes.size() - sent));
          },
          deadline);
      if (count <= 0) return false;
      sent += static_cast<std::size_t>(count);
    }
    return true;
  }

  int Receive(char* buffer, int capacity, TDeadline deadline) override {
    const int count =
        Drive([&] { return OpenSsl().SSL_read(ssl_.get(), buffer, capacity); }, deadline);
    if (count > 0) return count;
    // The server's end, with or without its close notice, ends the reply
    // as a closed plain connection does.
    const int reason = last_error_;
    if (reason == SSL_ERROR_ZERO_RETURN || peer_closed_) return 0;
    return -1;
  }

  const TSecureError& Error() const override { return error_; }

  std::string Description() const override {
    X509* certificate = OpenSsl().SSL_get0_peer_certificate(ssl_.get());
    return std::string(OpenSsl().SSL_get_version(ssl_.get())) + ", " +
           (certificate != nullptr ? SubjectOf(certificate) : std::string("no certificate"));
  }

 private:
  bool Prepare() {
    context_.reset(OpenSsl().SSL_CTX_new(OpenSsl().TLS_client_method()));
    if (!context_) return Fail(TSecureFailure::kOther, "no TLS context");
    OpenSsl().SSL_CTX_ctrl(context_.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    OpenSsl().SSL_CTX_set_options(context_.get(), SSL_OP_NO_RENEGOTIATION);
    // The system's store, or what SSL_CERT_FILE and SSL_CERT_DIR name instead.
    OpenSsl().SSL_CTX_set_default_verify_paths(context_.get());
    if (!peer_.ca_file.empty() && OpenSsl().SSL_CTX_load_verify_locations(
                                      context_.get(), peer_.ca_file.c_str(), nullptr) != 1) {
      return Fail(TSecureFailure::kCaFile, peer_.ca_file);
    }
    OpenSsl().SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER,
                                 &TOpenSslChannel::NoteVerifyFailure);

    ssl_.reset(OpenSsl().SSL_new(context_.get()));
    if (ssl_) OpenSsl().SSL_set_ex_data(ssl_.get(), kAppDataIndex, this);
    BIO* incoming = OpenSsl().BIO_new(OpenSsl().BIO_s_mem());
    BIO* outgoing = OpenSsl().BIO_new(OpenSsl().BIO_s_mem());
    if (!ssl_ || incoming == nullptr || outgoing == nullptr) {
      OpenSsl().BIO_free(incoming);
      OpenSsl().BIO_free(outgoing);
      return Fail(TSecureFailure::kOther, "out of memory");
    }
    // An empty buffer means "more to come" until the socket says the peer
    // has closed.
    SetMemoryBioEofReturn(incoming, -1);
    OpenSsl().SSL_set_bio(ssl_.get(), incoming, outgoing);
    incoming_ = incoming;
    outgoing_ = outgoing;

    X509_VERIFY_PARAM* check = OpenSsl().SSL_get0_param(ssl_.get());
    OpenSsl().X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (IsDottedAddress(peer_.host)) {
      if (OpenSsl().X509_VERIFY_PARAM_set1_ip_asc(check, peer_.host.c_str()) != 1) {
        return Fail(TSecureFailure::kOther, "the address cannot be checked");
      }
    } else {
      if (OpenSsl().SSL_ctrl(ssl_.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                             const_cast<char*>(peer_.host.c_str())) != 1 ||
          OpenSsl().X509_VERIFY_PARAM_set1_host(check, peer_.host.c_str(), peer_.host.size()) !=
              1) {
        return Fail(TSecureFailure::kOther, "the name cannot be checked");
      }
    }
    return true;
  }

  bool Fail(TSecureFailure kind, std::string detail = {}) {
    error_ = {kind, std::move(detail)};
    return false;
  }

  // Sends whatever the library has written; false when the socket fails it.
  bool Flush(TDeadline deadline) {
    char* bytes = nullptr;
    const long length = MemoryBioData(outgoing_, &bytes);
    if (length <= 0) return true;
    const bool sent = SendAllBytes(socket_, bytes, static_cast<std::size_t>(length), deadline);
    ResetBio(outgoing_);
    if (!sent) send_failed_ = true;
    return sent;
  }

  // Brings the peer's next bytes into the library; false when none came by
  // the deadline or the peer failed the socket. The peer's close is handed
  // to the library as the end of its input.
  bool Fill(TDeadline deadline) {
    std::array<char, kChunk> chunk;
    const int count = ReceiveSomeBytes(socket_, chunk.data(), kChunk, deadline);
    if (count < 0) {
      if (count == kReceiveTimedOut) {
        timed_out_ = true;
      } else {
        peer_closed_ = true;
      }
      return false;
    }
    if (count == 0) {
      peer_closed_ = true;
      SetMemoryBioEofReturn(incoming_, 0);
      return true;
    }
    return OpenSsl().BIO_write(incoming_, chunk.data(), count) == count;
  }

  // Runs one library call to its end, moving bytes as it asks: its result,
  // or 0 or less with last_error_ set.
  template <typename Call>
  int Drive(Call call, TDeadline deadline) {
    for (;;) {
      OpenSsl().ERR_clear_error();
      const int result = call();
      last_error_ = result > 0 ? SSL_ERROR_NONE : OpenSsl().SSL_get_error(ssl_.get(), result);
      library_error_ = last_error_ == SSL_ERROR_SSL ? OpenSsl().ERR_peek_last_error() : 0;
      if (!Flush(deadline)) return 0;
      if (result > 0) return result;
      if (last_error_ == SSL_ERROR_WANT_WRITE) continue;
      if (last_error_ != SSL_ERROR_WANT_READ || peer_closed_) return result;
      if (!Fill(deadline)) return 0;
    }
  }

  void ExplainHandshakeFailure() {
    const long verify = OpenSsl().SSL_get_verify_result(ssl_.get());
    if (ERR_GET_REASON(library_error_) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
      ExplainCertificate(verify);
      return;
    }
    if (timed_out_) {
      Fail(TSecureFailure::kTimedOut);
      return;
    }
    switch (ERR_GET_REASON(library_error_)) {
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_VERSION_TOO_LOW:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
        Fail(TSecureFailure::kOldProtocol);
        return;
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_PACKET_LENGTH_TOO_LONG:
      case SSL_R_UNEXPECTED_MESSAGE:
      case SSL_R_UNEXPECTED_RECORD:
      case SSL_R_LENGTH_MISMATCH:
      case SSL_R_BAD_PACKET_LENGTH:
      case SSL_R_ENCRYPTED_LENGTH_TOO_LONG:
        Fail(TSecureFailure::kNotTls);
        return;
      default:
        break;
    }
    if (peer_closed_ || send_failed_ || last_error_ == SSL_ERROR_SYSCALL ||
        ERR_GET_REASON(library_error_) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      Fail(TSecureFailure::kBrokeOff);
      return;
    }
    const char* words =
        library_error_ != 0 ? OpenSsl().ERR_reason_error_string(library_error_) : nullptr;
    Fail(TSecureFailure::kOther, words != nullptr ? words : "unknown reason");
  }

  // The library hands the certificate that failed only to this callback;
  // the first failure is the one the line tells of.
  static int NoteVerifyFailure(int ok, X509_STORE_CTX* store) {
    if (ok == 1) return ok;
    SSL* ssl = static_cast<SSL*>(OpenSsl().X509_STORE_CTX_get_ex_data(
        store, OpenSsl().SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* channel = static_cast<TOpenSslChannel*>(OpenSsl().SSL_get_ex_data(ssl, kAppDataIndex));
    X509* certificate = OpenSsl().X509_STORE_CTX_get_current_cert(store);
    if (channel == nullptr || channel->failed_certificate_noted_ || certificate == nullptr) {
      return ok;
    }
    channel->failed_certificate_noted_ = true;
    channel->failed_not_after_ = DateOf(OpenSsl().X509_get0_notAfter(certificate));
    channel->failed_not_before_ = DateOf(OpenSsl().X509_get0_notBefore(certificate));
    channel->failed_names_ = NamesOf(certificate);
    return ok;
  }

  void ExplainCertificate(long verify) {
    switch (verify) {
      case X509_V_ERR_CERT_HAS_EXPIRED:
        Fail(TSecureFailure::kExpired, failed_not_after_);
        return;
      case X509_V_ERR_CERT_NOT_YET_VALID:
        Fail(TSecureFailure::kNotYetValid, failed_not_before_);
        return;
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        Fail(TSecureFailure::kWrongName, failed_names_);
        return;
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_CERT_UNTRUSTED:
        Fail(TSecureFailure::kUntrusted);
        return;
      default:
        Fail(TSecureFailure::kOther, OpenSsl().X509_verify_cert_error_string(verify));
    }
  }

  TSecurePeer peer_;
  TSocketHandle socket_ = kNoSocket;
  std::unique_ptr<SSL_CTX, SslCtxFree> context_;
  std::unique_ptr<SSL, SslFree> ssl_;
  // Owned by ssl_.
  BIO* incoming_ = nullptr;
  BIO* outgoing_ = nullptr;
  TSecureError error_;
  int last_error_ = SSL_ERROR_NONE;
  unsigned long library_error_ = 0;
  bool peer_closed_ = false;
  bool timed_out_ = false;
  bool send_failed_ = false;
  // What the certificate that failed the check says of itself.
  bool failed_certificate_noted_ = false;
  std::string failed_not_after_;
  std::string failed_not_before_;
  std::string failed_names_;
};

}  // namespace

std::unique_ptr<TSecureChannel> MakeSecureChannel(const TSecurePeer& peer) {
  return std::make_unique<TOpenSslChannel>(peer);
}
