// TLS over a stream (as datagram TLS would need). This system has none.

#ifndef VESK_BASE_SSLSTREAMADAPTER_H_
#define VESK_BASE_SSLSTREAMADAPTER_H_

#include "vesk/base/stream.h"

namespace vesk_base {

class SSLStreamAdapter : public StreamAdapterInterface {
 public:
  explicit SSLStreamAdapter(StreamInterface* stream)
      : StreamAdapterInterface(stream) {}

  // Always null, with a warning: callers treat null as "no TLS for streams".
  // The caller keeps |stream|.
  static SSLStreamAdapter* Create(StreamInterface* stream);
};

}  // namespace vesk_base

#endif  // VESK_BASE_SSLSTREAMADAPTER_H_
