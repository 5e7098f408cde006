// Client-side TLS in the buffer model of a security provider: the caller
// keeps every byte (received, to send, decrypted) in its own buffers and hands
// them in and out; nothing here touches a socket. Results are the provider
// status values below.

#ifndef PLATFORM_TLS_H_
#define PLATFORM_TLS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Status values of the security provider (the classic numbering, so that log
// tables and error comparisons above this layer stay the same). Success
// codes are >= 0, failures < 0.
inline constexpr int SEC_E_OK = 0;
inline constexpr int SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr int SEC_I_COMPLETE_NEEDED = 0x00090313;
inline constexpr int SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
inline constexpr int SEC_I_CONTEXT_EXPIRED = 0x00090317;
inline constexpr int SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320;
inline constexpr int SEC_I_RENEGOTIATE = 0x00090321;
inline constexpr int SEC_E_INSUFFICIENT_MEMORY = static_cast<int>(0x80090300u);
inline constexpr int SEC_E_INVALID_HANDLE = static_cast<int>(0x80090301u);
inline constexpr int SEC_E_UNSUPPORTED_FUNCTION = static_cast<int>(0x80090302u);
inline constexpr int SEC_E_TARGET_UNKNOWN = static_cast<int>(0x80090303u);
inline constexpr int SEC_E_INTERNAL_ERROR = static_cast<int>(0x80090304u);
inline constexpr int SEC_E_SECPKG_NOT_FOUND = static_cast<int>(0x80090305u);
inline constexpr int SEC_E_NOT_OWNER = static_cast<int>(0x80090306u);
inline constexpr int SEC_E_INVALID_TOKEN = static_cast<int>(0x80090308u);
inline constexpr int SEC_E_LOGON_DENIED = static_cast<int>(0x8009030Cu);
inline constexpr int SEC_E_UNKNOWN_CREDENTIALS = static_cast<int>(0x8009030Du);
inline constexpr int SEC_E_NO_CREDENTIALS = static_cast<int>(0x8009030Eu);
inline constexpr int SEC_E_NO_AUTHENTICATING_AUTHORITY =
    static_cast<int>(0x80090311u);
inline constexpr int SEC_E_INCOMPLETE_MESSAGE = static_cast<int>(0x80090318u);
inline constexpr int SEC_E_BUFFER_TOO_SMALL = static_cast<int>(0x80090321u);
inline constexpr int SEC_E_WRONG_PRINCIPAL = static_cast<int>(0x80090322u);
inline constexpr int SEC_E_UNTRUSTED_ROOT = static_cast<int>(0x80090325u);
inline constexpr int SEC_E_CERT_EXPIRED = static_cast<int>(0x80090328u);

// The value returned when an operation is asked for twice.
inline constexpr int ERROR_ALREADY_INITIALIZED = 1247;

namespace platform {

inline bool TlsFailed(int status) { return status < 0; }

// Per-record framing of an established connection.
struct TlsStreamSizes {
  size_t header = 0;
  size_t trailer = 0;
  // The most plaintext one record carries.
  size_t max_message = 0;
};

// One client connection's TLS state. The server's chain must lead to a root of
// the system's trust store (or the test trust anchor) and its certificate must
// name the host given to the handshake; no client certificate is ever
// offered. Not thread-safe: one connection, one thread.
class TlsClient {
 public:
  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // The outbound credentials (trust store and protocol settings).
  // SEC_E_OK, or SEC_E_NO_CREDENTIALS when they cannot be set up.
  int AcquireCredentials();
  bool has_credentials() const;

  // One handshake step towards |host| (server name indication and the name
  // the certificate must carry). The first call creates the context and needs
  // no input. |input| holds every received byte not yet processed; bytes to
  // send are appended to |output|; |*extra| is set to the number of bytes at
  // the end of |input| that were not processed (a partial record, or records
  // after the end of the handshake). Returns SEC_I_CONTINUE_NEEDED,
  // SEC_E_INCOMPLETE_MESSAGE (no complete record: nothing processed), SEC_E_OK
  // (done), SEC_I_INCOMPLETE_CREDENTIALS (the server asked for a client
  // certificate), or a failure: SEC_E_CERT_EXPIRED, SEC_E_WRONG_PRINCIPAL,
  // SEC_E_UNTRUSTED_ROOT, SEC_E_INVALID_TOKEN, SEC_E_INTERNAL_ERROR, ...
  int Handshake(const std::string& host, const char* input, size_t size,
                std::string* output, size_t* extra);
  bool has_context() const;

  // After a successful handshake.
  int QueryStreamSizes(TlsStreamSizes* sizes) const;

  // Decrypts the complete records at the start of |input| into |plain|;
  // protocol bytes the connection must send back (rare: key updates, alerts)
  // go to |output|. |*extra| as for Handshake. SEC_E_OK,
  // SEC_E_INCOMPLETE_MESSAGE (no complete record), SEC_I_CONTEXT_EXPIRED
  // (the peer closed the session; data before it is still in |plain|), or a
  // failure.
  int Decrypt(const char* input, size_t size, std::string* plain,
              std::string* output, size_t* extra);

  // Encrypts |size| bytes (at most max_message) into one record appended to
  // |output|.
  int Encrypt(const void* data, size_t size, std::string* output);

  // Marks the session shut down; no closing message is produced.
  void Shutdown();

  // The library's text for the last failure, for log lines ("" if none).
  const std::string& last_error_text() const { return last_error_text_; }
  // "TLSv1.3 TLS_AES_128_GCM_SHA256" once connected, else "".
  std::string Description() const;
  // The protocol range and cipher suites the credentials allow, for verbose
  // logs.
  std::string ProtocolRange() const;
  std::string SupportedAlgorithms() const;

  // Adds the certificates of the PEM file |path| to the roots every later
  // AcquireCredentials trusts; an empty path removes it. For tests: only code
  // can set it, never a setting or a message.
  static void SetTestTrustAnchor(const std::string& path);

 private:
  struct Impl;
  int MapFailure(int ssl_result);
  int TakeOutput(std::string* output);
  int FeedRecords(const char* input, size_t size, size_t* fed);
  size_t ReturnUnread();

  std::unique_ptr<Impl> impl_;
  std::string last_error_text_;
};

}  // namespace platform

#endif  // PLATFORM_TLS_H_
