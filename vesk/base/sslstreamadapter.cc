/*
 * Refuses TLS for streams: Create ignores its argument and logs a warning.
 */
#include "vesk/base/sslstreamadapter.h"

#include "vesk/base/logging.h"

namespace vesk_base {

SSLStreamAdapter* SSLStreamAdapter::Create(StreamInterface*) {
  LOG(LS_WARNING) << "No SSLStreamAdapter implementation exists.";
  return nullptr;
}

}  // namespace vesk_base
