// OpenSSL, loaded when the first secure connection is asked for rather than
// linked: a run against a plain http:// server then maps neither libssl nor
// libcrypto and pays nothing for their start, and a machine without them
// still runs everything but https://. OpenSSL's own headers give the types,
// constants and each function's signature; the functions themselves come
// from the loaded library only, since nothing links it.
#ifndef KESTRUNE_NET_OPENSSLLIBRARY_H_
#define KESTRUNE_NET_OPENSSLLIBRARY_H_

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace openssl {

// Every function the secure channel calls, each once: the list both declares
// the table below and resolves it. What OpenSSL's headers offer as macros
// (BIO_get_mem_data, SSL_set_tlsext_host_name, sk_GENERAL_NAME_num...) is
// called as the functions those macros stand for.
#define KESTRUNE_OPENSSL_FUNCTIONS(X)   \
  X(TLS_client_method)                  \
  X(SSL_CTX_new)                        \
  X(SSL_CTX_free)                       \
  X(SSL_CTX_ctrl)                       \
  X(SSL_CTX_set_options)                \
  X(SSL_CTX_set_default_verify_paths)   \
  X(SSL_CTX_load_verify_locations)      \
  X(SSL_CTX_set_verify)                 \
  X(SSL_new)                            \
  X(SSL_free)                           \
  X(SSL_ctrl)                           \
  X(SSL_set_bio)                        \
  X(SSL_set_ex_data)                    \
  X(SSL_get_ex_data)                    \
  X(SSL_get_ex_data_X509_STORE_CTX_idx) \
  X(SSL_get0_param)                     \
  X(SSL_connect)                        \
  X(SSL_read)                           \
  X(SSL_write)                          \
  X(SSL_get_error)                      \
  X(SSL_get_verify_result)              \
  X(SSL_get_version)                    \
  X(SSL_get0_peer_certificate)          \
  X(BIO_s_mem)                          \
  X(BIO_new)                            \
  X(BIO_free)                           \
  X(BIO_write)                          \
  X(BIO_ctrl)                           \
  X(ERR_clear_error)                    \
  X(ERR_peek_last_error)                \
  X(ERR_reason_error_string)            \
  X(X509_VERIFY_PARAM_set_hostflags)    \
  X(X509_VERIFY_PARAM_set1_host)        \
  X(X509_VERIFY_PARAM_set1_ip_asc)      \
  X(X509_STORE_CTX_get_ex_data)         \
  X(X509_STORE_CTX_get_current_cert)    \
  X(X509_verify_cert_error_string)      \
  X(X509_get_ext_d2i)                   \
  X(X509_get_subject_name)              \
  X(X509_get0_notBefore)                \
  X(X509_get0_notAfter)                 \
  X(X509_NAME_get_index_by_NID)         \
  X(X509_NAME_get_entry)                \
  X(X509_NAME_ENTRY_get_data)           \
  X(X509_NAME_print_ex)                 \
  X(GENERAL_NAMES_free)                 \
  X(OPENSSL_sk_num)                     \
  X(OPENSSL_sk_value)                   \
  X(ASN1_STRING_get0_data)              \
  X(ASN1_STRING_length)                 \
  X(ASN1_TIME_to_tm)

// The loaded library's functions, typed by OpenSSL's own declarations.
struct TFunctions {
#define KESTRUNE_OPENSSL_MEMBER(name) decltype(&::name) name;
  KESTRUNE_OPENSSL_FUNCTIONS(KESTRUNE_OPENSSL_MEMBER)
#undef KESTRUNE_OPENSSL_MEMBER
};

// The functions, loading libssl (and libcrypto through it) on the first
// call only; null when the library is not installed or lacks a function,
// and `problem` then says so in words a person reads.
const TFunctions* Load(std::string& problem);

}  // namespace openssl

#endif  // KESTRUNE_NET_OPENSSLLIBRARY_H_
