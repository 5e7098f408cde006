// A packet socket over a datagram socket: one datagram per packet.

#ifndef VESK_BASE_ASYNCUDPSOCKET_H_
#define VESK_BASE_ASYNCUDPSOCKET_H_

#include <stddef.h>

#include <memory>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/asyncsocket.h"

namespace vesk_base {

class AsyncUDPSocket : public AsyncPacketSocket {
 public:
  // Room for the largest datagram.
  static constexpr size_t kBufferSize = 65536;

  // Takes ownership of |socket| (deleted with this object).
  explicit AsyncUDPSocket(AsyncSocket* socket);
  ~AsyncUDPSocket() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Close() override;
  // Always STATE_BOUND: the factory hands out only bound sockets.
  State GetState() const override;
  int GetOption(Socket::Option opt, int* value) override;
  int SetOption(Socket::Option opt, int value) override;
  int GetError() const override;
  void SetError(int error) override;

 private:
  void OnReadEvent(AsyncSocket* socket);

  std::unique_ptr<AsyncSocket> socket_;
  std::unique_ptr<char[]> buf_;
  size_t size_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCUDPSOCKET_H_
