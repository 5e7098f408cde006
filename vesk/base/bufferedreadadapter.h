// A socket adapter that can hold back incoming bytes while it runs a
// handshake of its own over the wrapped socket; once the handshake is done
// the held bytes are handed to the user before anything newer.

#ifndef VESK_BASE_BUFFEREDREADADAPTER_H_
#define VESK_BASE_BUFFEREDREADADAPTER_H_

#include <cstddef>
#include <memory>

#include "vesk/base/asyncsocket.h"

namespace vesk_base {

class BufferedReadAdapter : public AsyncSocketAdapter {
 public:
  // Takes ownership of |socket|; |buffer_size| bytes can be held at once.
  BufferedReadAdapter(AsyncSocket* socket, size_t buffer_size);
  ~BufferedReadAdapter() override;

  BufferedReadAdapter(const BufferedReadAdapter&) = delete;
  BufferedReadAdapter& operator=(const BufferedReadAdapter&) = delete;

  // While buffering both fail with the would-block error: the user must wait
  // for the connect signal.
  int Send(const void* pv, size_t cb) override;
  int Recv(void* pv, size_t cb) override;

  // Held bytes belong to the connection they came on: both drop them.
  int Connect(const SocketAddress& addr) override;
  int Close() override;

 protected:
  // Sends on the wrapped socket whether or not input is buffered.
  int DirectSend(const void* pv, size_t cb) {
    return AsyncSocketAdapter::Send(pv, cb);
  }

  void BufferInput(bool on = true) { buffering_ = on; }
  bool buffering() const { return buffering_; }

  // Called with the held bytes after each read while buffering; removes what
  // it consumed (moving the rest to the front and lowering |len|).
  virtual void ProcessInput(char* data, size_t& len) = 0;

  void OnReadEvent(AsyncSocket* socket) override;

 private:
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_;
  size_t data_len_ = 0;
  bool buffering_ = false;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BUFFEREDREADADAPTER_H_
