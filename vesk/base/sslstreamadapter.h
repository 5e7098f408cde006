// TLS over a stream (as datagram TLS would need). This system has none.

#ifndef VESK_BASE_SSLSTREAMADAPTER_H_
#define VESK_BASE_SSLSTREAMADAPTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/sslidentity.h"
#include "vesk/base/stream.h"

namespace vesk_base {

enum SSLMode { SSL_MODE_TLS = 0, SSL_MODE_DTLS = 1 };
enum SSLRole { SSL_CLIENT = 0, SSL_SERVER = 1 };

class SSLStreamAdapter : public StreamAdapterInterface {
 public:
  explicit SSLStreamAdapter(StreamInterface* stream)
      : StreamAdapterInterface(stream) {}

  // Always null, with a warning: callers treat null as "no TLS for streams".
  // The caller keeps |stream|.
  static SSLStreamAdapter* Create(StreamInterface* stream);

  // What a datagram channel needs of an implementation. The defaults refuse.
  // Takes ownership of |identity|.
  virtual void SetIdentity(SSLIdentity* identity) { delete identity; }
  virtual void SetMode(SSLMode /*mode*/) {}
  virtual void SetServerRole(SSLRole /*role*/) {}
  // The peer's certificate must hash to |digest| with |digest_alg|.
  virtual bool SetPeerCertificateDigest(const std::string& /*digest_alg*/,
                                        const uint8_t* /*digest*/,
                                        size_t /*digest_len*/) {
    return false;
  }
  // 0 when the handshake has begun.
  virtual int StartSSLWithPeer() { return -1; }
  virtual bool SetDtlsSrtpCiphers(const std::vector<std::string>& /*ciphers*/) {
    return false;
  }
  virtual bool GetDtlsSrtpCipher(std::string* /*cipher*/) { return false; }
  // Keying-material export of the negotiated session.
  virtual bool ExportKeyingMaterial(const std::string& /*label*/,
                                    const uint8_t* /*context*/,
                                    size_t /*context_len*/,
                                    bool /*use_context*/, uint8_t* /*result*/,
                                    size_t /*result_len*/) {
    return false;
  }
};

}  // namespace vesk_base

#endif  // VESK_BASE_SSLSTREAMADAPTER_H_
