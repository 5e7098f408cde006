// A packet socket over a TCP connection. Each packet travels as a record: a
// 16-bit big-endian length followed by exactly that many bytes (a length of 0
// is an empty packet).

#ifndef VESK_BASE_ASYNCTCPSOCKET_H_
#define VESK_BASE_ASYNCTCPSOCKET_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/asyncsocket.h"

namespace vesk_base {

class AsyncTCPSocket : public AsyncPacketSocket {
 public:
  // The largest packet the 2-byte length can announce.
  static constexpr size_t kMaxPacketSize = 65535;
  // One largest record (64 KiB plus the length) in each direction.
  static constexpr size_t kBufferSize = 65536 + 2;

  // Takes ownership of |socket|. With |listen| the socket is put into the
  // listening state (backlog 5) and accepted connections arrive through
  // SignalNewConnection; a failing Listen is logged.
  AsyncTCPSocket(AsyncSocket* socket, bool listen);
  ~AsyncTCPSocket() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  // Frames and sends one packet. -1 with WSAEMSGSIZE for a packet larger than
  // kMaxPacketSize. The connection carries one packet at a time: while part
  // of an earlier packet still waits to go out, and when not a byte of the
  // packet could be written, the packet is not taken and the result is -1
  // with WSAEWOULDBLOCK (or the socket's own error); the caller sends it again
  // later. A packet that is partly written is taken whole (its tail goes out
  // when the socket can write) and its size returned.
  int Send(const void* pv, size_t cb) override;
  // Send() when |addr| is the connected peer, else -1 with WSAENOTCONN.
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Close() override;
  State GetState() const override;
  int GetOption(Socket::Option opt, int* value) override;
  int SetOption(Socket::Option opt, int value) override;
  int GetError() const override;
  void SetError(int error) override;

 protected:
  // Emits a packet for every complete record at the front of |data| and
  // moves what is left (a partial record) to the front; |len| becomes the
  // number of bytes left.
  virtual void ProcessInput(char* data, size_t& len);

 private:
  // Writes buffered output; the bytes written, or the socket's result when it
  // wrote nothing (0 or -1).
  int Flush();

  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  std::unique_ptr<AsyncSocket> socket_;
  bool listen_;
  std::unique_ptr<char[]> inbuf_;
  std::unique_ptr<char[]> outbuf_;
  uint32_t insize_;
  uint32_t inpos_;
  uint32_t outpos_;
  // Cleared by the destructor, so that a walk over received records stops
  // when a receiver deletes the socket from inside its handler.
  std::shared_ptr<bool> alive_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCTCPSOCKET_H_
