// A socket adapter that runs TLS over the wrapped socket.

#ifndef VESK_BASE_SSLADAPTER_H_
#define VESK_BASE_SSLADAPTER_H_

#include "vesk/base/asyncsocket.h"

namespace vesk_base {

class SSLAdapter : public AsyncSocketAdapter {
 public:
  // Takes ownership of |socket|.
  explicit SSLAdapter(AsyncSocket* socket) : AsyncSocketAdapter(socket) {}

  // Begins TLS towards |hostname| (also the name the server's certificate
  // must carry) once the socket is connected. With |restartable| a closed
  // adapter can be connected again with TLS.
  virtual int StartSSL(const char* hostname, bool restartable) = 0;

  // A new TLS adapter over |socket|, owned by the caller, or null when this
  // build has no TLS; the caller then keeps |socket| and must not go on
  // without TLS.
  static SSLAdapter* Create(AsyncSocket* socket);
};

}  // namespace vesk_base

#endif  // VESK_BASE_SSLADAPTER_H_
