// An asynchronous socket seen as a non-blocking stream.

#ifndef VESK_BASE_SOCKETSTREAM_H_
#define VESK_BASE_SOCKETSTREAM_H_

#include <cstddef>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/signals.h"
#include "vesk/base/stream.h"

namespace vesk_base {

// Owns the socket. Socket signals become stream events: connect gives
// SE_OPEN | SE_READ | SE_WRITE, read SE_READ, write SE_WRITE, close
// SE_CLOSE with the socket's error.
class SocketStream : public StreamInterface, public sig::has_slots<> {
 public:
  explicit SocketStream(AsyncSocket* socket);
  ~SocketStream() override;

  // Deletes the socket attached before and takes |socket| (may be null).
  void Attach(AsyncSocket* socket);
  AsyncSocket* GetSocket() { return socket_; }

  // Connecting: SS_OPENING; connected: SS_OPEN; otherwise SS_CLOSED.
  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  void Close() override;

 private:
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  AsyncSocket* socket_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETSTREAM_H_
