#include "platform/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// A TLS record: type, version (2 bytes), length (2 bytes), then the body.
constexpr size_t kRecordHeader = 5;
// The largest record body any version allows (2^14 + 2048).
constexpr size_t kMaxRecordBody = 16384 + 2048;
constexpr size_t kMaxMessage = 16384;
// Upper bound of what a record adds after the plaintext (tag, padding,
// content type).
constexpr size_t kMaxTrailer = 256;

std::mutex& AnchorLock() {
  static std::mutex lock;
  return lock;
}

std::string& AnchorPath() {
  static std::string path;
  return path;
}

// Called on the client when the server asks for a certificate. We have none
// to give and the server asked to authenticate us: fail the handshake rather
// than go on anonymously.
int OnCertificateRequested(SSL*, void* arg) {
  *static_cast<bool*>(arg) = true;
  return 0;
}

const char* VersionName(int version) {
  switch (version) {
    case TLS1_VERSION: return "TLSv1";
    case TLS1_1_VERSION: return "TLSv1.1";
    case TLS1_2_VERSION: return "TLSv1.2";
    case TLS1_3_VERSION: return "TLSv1.3";
    default: return "any";
  }
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

struct TlsClient::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* rbio = nullptr;  // owned by |ssl| once attached
  BIO* wbio = nullptr;
  bool client_cert_requested = false;

  ~Impl() {
    if (ssl) SSL_free(ssl);  // frees both BIOs
    if (ctx) SSL_CTX_free(ctx);
  }
};

TlsClient::TlsClient() : impl_(new Impl) {}

TlsClient::~TlsClient() = default;

void TlsClient::SetTestTrustAnchor(const std::string& path) {
  std::lock_guard<std::mutex> hold(AnchorLock());
  AnchorPath() = path;
}

bool TlsClient::has_credentials() const { return impl_->ctx != nullptr; }

bool TlsClient::has_context() const { return impl_->ssl != nullptr; }

int TlsClient::AcquireCredentials() {
  if (impl_->ctx) return SEC_E_OK;
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    MapFailure(0);
    return SEC_E_NO_CREDENTIALS;
  }
  // Without a trust store every server would have to be refused, so a
  // failure here is a failure of the credentials.
  bool ok = SSL_CTX_set_default_verify_paths(ctx) == 1;
  std::string anchor;
  {
    std::lock_guard<std::mutex> hold(AnchorLock());
    anchor = AnchorPath();
  }
  if (ok && !anchor.empty())
    ok = SSL_CTX_load_verify_locations(ctx, anchor.c_str(), nullptr) == 1;
  if (!ok) {
    MapFailure(0);
    SSL_CTX_free(ctx);
    return SEC_E_NO_CREDENTIALS;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A renegotiation request is never acted upon.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_cert_cb(ctx, OnCertificateRequested,
                      &impl_->client_cert_requested);
  impl_->ctx = ctx;
  return SEC_E_OK;
}

int TlsClient::MapFailure(int ssl_result) {
  last_error_text_.clear();
  if (impl_->ssl && ssl_result <= 0) {
    long verify = SSL_get_verify_result(impl_->ssl);
    if (verify != X509_V_OK) {
      last_error_text_ = X509_verify_cert_error_string(verify);
      ERR_clear_error();
      switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
          return SEC_E_CERT_EXPIRED;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return SEC_E_WRONG_PRINCIPAL;
        default:
          return SEC_E_UNTRUSTED_ROOT;
      }
    }
  }
  unsigned long e;
  char text[256];
  while ((e = ERR_get_error()) != 0) {
    ERR_error_string_n(e, text, sizeof(text));
    if (!last_error_text_.empty()) last_error_text_ += "; ";
    last_error_text_ += text;
  }
  if (impl_->client_cert_requested) return SEC_I_INCOMPLETE_CREDENTIALS;
  return SEC_E_INTERNAL_ERROR;
}

int TlsClient::TakeOutput(std::string* output) {
  char buf[4096];
  int n;
  while ((n = BIO_read(impl_->wbio, buf, sizeof(buf))) > 0)
    output->append(buf, static_cast<size_t>(n));
  return SEC_E_OK;
}

// Hands the complete records at the start of |input| to the library, so that
// a partial record is never half consumed: the caller keeps it and passes it
// again with the rest. SEC_E_INCOMPLETE_MESSAGE when there is no complete
// record, SEC_E_INVALID_TOKEN for bytes that are not TLS records.
int TlsClient::FeedRecords(const char* input, size_t size, size_t* fed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(input);
  size_t pos = 0;
  while (size - pos >= kRecordHeader) {
    unsigned type = p[pos];
    unsigned major = p[pos + 1];
    size_t length = (static_cast<size_t>(p[pos + 3]) << 8) | p[pos + 4];
    if (type < 20 || type > 24 || major != 3 || length > kMaxRecordBody) {
      last_error_text_ = "not a TLS record";
      return SEC_E_INVALID_TOKEN;
    }
    if (size - pos - kRecordHeader < length) break;
    pos += kRecordHeader + length;
  }
  *fed = pos;
  if (pos == 0) return SEC_E_INCOMPLETE_MESSAGE;
  if (BIO_write(impl_->rbio, input, static_cast<int>(pos)) !=
      static_cast<int>(pos)) {
    last_error_text_ = "buffer write failed";
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  return SEC_E_OK;
}

// Takes back what the library left unread (records after the end of the
// handshake); they are the last bytes fed.
size_t TlsClient::ReturnUnread() {
  size_t pending = BIO_ctrl_pending(impl_->rbio);
  if (pending) (void)BIO_reset(impl_->rbio);
  return pending;
}

int TlsClient::Handshake(const std::string& host, const char* input,
                         size_t size, std::string* output, size_t* extra) {
  *extra = 0;
  last_error_text_.clear();
  if (!impl_->ctx) return SEC_E_NO_CREDENTIALS;
  ERR_clear_error();
  if (!impl_->ssl) {
    // Without a name to check, any certificate of a trusted root would do.
    if (host.empty()) {
      last_error_text_ = "no host name to verify";
      return SEC_E_TARGET_UNKNOWN;
    }
    SSL* ssl = SSL_new(impl_->ctx);
    BIO* rbio = BIO_new(BIO_s_mem());
    BIO* wbio = BIO_new(BIO_s_mem());
    if (!ssl || !rbio || !wbio) {
      if (ssl) SSL_free(ssl);
      if (rbio) BIO_free(rbio);
      if (wbio) BIO_free(wbio);
      MapFailure(0);
      return SEC_E_INSUFFICIENT_MEMORY;
    }
    SSL_set_bio(ssl, rbio, wbio);
    SSL_set_connect_state(ssl);
    impl_->ssl = ssl;
    impl_->rbio = rbio;
    impl_->wbio = wbio;
    bool named;
    if (IsIpLiteral(host)) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl),
                                            host.c_str()) == 1;
    } else {
      named = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
              SSL_set1_host(ssl, host.c_str()) == 1;
    }
    if (!named) {
      MapFailure(0);
      return SEC_E_TARGET_UNKNOWN;
    }
  }
  size_t fed = 0;
  if (size > 0) {
    int status = FeedRecords(input, size, &fed);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      *extra = size;
      return status;
    }
    if (status != SEC_E_OK) return status;
  }
  int r = SSL_do_handshake(impl_->ssl);
  if (r == 1) {
    TakeOutput(output);
    *extra = (size - fed) + ReturnUnread();
    return SEC_E_OK;
  }
  int err = SSL_get_error(impl_->ssl, r);
  if (err == SSL_ERROR_WANT_READ) {
    TakeOutput(output);
    *extra = size - fed;
    return SEC_I_CONTINUE_NEEDED;
  }
  // The alert the library wrote is not sent: the connection is dropped.
  std::string discard;
  TakeOutput(&discard);
  return MapFailure(r);
}

int TlsClient::QueryStreamSizes(TlsStreamSizes* sizes) const {
  if (!impl_->ssl || !SSL_is_init_finished(impl_->ssl))
    return SEC_E_INVALID_HANDLE;
  sizes->header = kRecordHeader;
  sizes->trailer = kMaxTrailer;
  sizes->max_message = kMaxMessage;
  return SEC_E_OK;
}

int TlsClient::Decrypt(const char* input, size_t size, std::string* plain,
                       std::string* output, size_t* extra) {
  *extra = size;
  last_error_text_.clear();
  if (!impl_->ssl || !SSL_is_init_finished(impl_->ssl))
    return SEC_E_INVALID_HANDLE;
  ERR_clear_error();
  size_t fed = 0;
  int status = FeedRecords(input, size, &fed);
  if (status != SEC_E_OK) return status;
  char buf[kMaxMessage];
  int r;
  while ((r = SSL_read(impl_->ssl, buf, sizeof(buf))) > 0)
    plain->append(buf, static_cast<size_t>(r));
  int err = SSL_get_error(impl_->ssl, r);
  TakeOutput(output);
  *extra = (size - fed) + ReturnUnread();
  if (err == SSL_ERROR_WANT_READ) return SEC_E_OK;
  if (err == SSL_ERROR_ZERO_RETURN) return SEC_I_CONTEXT_EXPIRED;
  return MapFailure(r);
}

int TlsClient::Encrypt(const void* data, size_t size, std::string* output) {
  last_error_text_.clear();
  if (!impl_->ssl || !SSL_is_init_finished(impl_->ssl))
    return SEC_E_INVALID_HANDLE;
  if (size == 0) return SEC_E_OK;
  if (size > kMaxMessage) return SEC_E_INVALID_TOKEN;
  ERR_clear_error();
  int r = SSL_write(impl_->ssl, data, static_cast<int>(size));
  if (r != static_cast<int>(size)) return MapFailure(r);
  return TakeOutput(output);
}

void TlsClient::Shutdown() {
  if (impl_->ssl)
    SSL_set_shutdown(impl_->ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

std::string TlsClient::Description() const {
  if (!impl_->ssl || !SSL_is_init_finished(impl_->ssl)) return std::string();
  std::string text = SSL_get_version(impl_->ssl);
  const char* cipher = SSL_get_cipher_name(impl_->ssl);
  if (cipher) text += std::string(" ") + cipher;
  return text;
}

std::string TlsClient::ProtocolRange() const {
  if (!impl_->ctx) return std::string();
  int min = static_cast<int>(SSL_CTX_get_min_proto_version(impl_->ctx));
  int max = static_cast<int>(SSL_CTX_get_max_proto_version(impl_->ctx));
  return std::string(VersionName(min)) + " - " + VersionName(max);
}

std::string TlsClient::SupportedAlgorithms() const {
  if (!impl_->ctx) return std::string();
  std::string text;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(impl_->ctx);
  for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(ciphers, i);
    char id[16];
    std::snprintf(id, sizeof(id), "%u",
                  static_cast<unsigned>(SSL_CIPHER_get_protocol_id(c)));
    text += std::string("  ") + SSL_CIPHER_get_name(c) + " (" + id + ")";
  }
  return text;
}

}  // namespace platform
