/*
 * Makes TlsAdapter the implementation behind SSLAdapter::Create; null yields null.
 */
#include "vesk/base/ssladapter.h"

#include "vesk/base/tlsadapter.h"

namespace vesk_base {

SSLAdapter* SSLAdapter::Create(AsyncSocket* socket) {
  if (!socket) return nullptr;
  return new TlsAdapter(socket);
}

}  // namespace vesk_base
