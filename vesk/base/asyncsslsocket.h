// A plain TCP connection dressed as TLS for middle boxes that let only TLS
// through: the client sends a fixed hello, expects a fixed answer, and from
// then on every byte passes unchanged. This is NOT encryption; the relay
// servers on the other end know the same two byte strings.

#ifndef VESK_BASE_ASYNCSSLSOCKET_H_
#define VESK_BASE_ASYNCSSLSOCKET_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/bufferedreadadapter.h"

namespace vesk_base {

// A ClientHello in the two-byte-header record form offering TLS 1.0.
inline constexpr size_t kSslClientHelloSize = 72;
extern const uint8_t kSslClientHello[kSslClientHelloSize];
// One TLS 1.0 handshake record holding a ServerHello.
inline constexpr size_t kSslServerHelloSize = 79;
extern const uint8_t kSslServerHello[kSslServerHelloSize];

class AsyncSSLSocket : public BufferedReadAdapter {
 public:
  // Takes ownership of |socket|.
  explicit AsyncSSLSocket(AsyncSocket* socket);

  int Connect(const SocketAddress& addr) override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void ProcessInput(char* data, size_t& len) override;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCSSLSOCKET_H_
