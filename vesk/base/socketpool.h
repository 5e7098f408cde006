// Connected streams for the HTTP client: asked for before a request to a
// server, handed back after it.

#ifndef VESK_BASE_SOCKETPOOL_H_
#define VESK_BASE_SOCKETPOOL_H_

#include <memory>

#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/socketfactory.h"
#include "vesk/base/socketstream.h"
#include "vesk/base/stream.h"

namespace vesk_base {

class StreamPool {
 public:
  virtual ~StreamPool() {}
  // A stream that is open or opening towards |remote|, or null with the
  // error stored through |error| (may be null). The pool keeps ownership.
  virtual StreamInterface* RequestConnectedStream(const SocketAddress& remote,
                                                  int* error) = 0;
  virtual void ReturnConnectedStream(StreamInterface* stream) = 0;
};

// Owns one connection and reuses it for consecutive requests to the same
// address. Only one stream is out at a time.
class ReuseSocketPool : public StreamPool, public sig::has_slots<> {
 public:
  // |factory| is not owned.
  explicit ReuseSocketPool(SocketFactory* factory);
  ~ReuseSocketPool() override;

  StreamInterface* RequestConnectedStream(const SocketAddress& remote,
                                          int* error) override;
  void ReturnConnectedStream(StreamInterface* stream) override;

 private:
  // Watches the stream while it sits in the pool.
  void OnStreamEvent(StreamInterface* stream, int events, int error);

  SocketFactory* factory_;
  std::unique_ptr<SocketStream> stream_;
  SocketAddress remote_;
  bool checked_out_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETPOOL_H_
