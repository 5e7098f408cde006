#ifndef VESK_BASE_ASYNCSOCKET_H_
#define VESK_BASE_ASYNCSOCKET_H_

#include "vesk/base/signals.h"
#include "vesk/base/socket.h"

namespace vesk_base {

// A socket that tells its owner when it can read, write, has connected or
// has closed. The signals are emitted on the thread of the socket's server.
class AsyncSocket : public Socket, public sig::has_slots<> {
 public:
  AsyncSocket() {}
  ~AsyncSocket() override {}

  // [|address|, |address| + |size|) is among what is read first when the
  // socket reports that it is ready (its owners' state). A socket that can
  // fetches it ahead of the report; the others ignore it.
  virtual void AddReadinessHint(const void* /*address*/, size_t /*size*/) {}

  sig::signal1<AsyncSocket*> SignalReadEvent;
  sig::signal1<AsyncSocket*> SignalWriteEvent;
  sig::signal1<AsyncSocket*> SignalConnectEvent;
  sig::signal2<AsyncSocket*, int> SignalCloseEvent;
};

// Base of the sockets that wrap another one. Owns the wrapped socket and
// forwards every operation to it; by default re-emits its signals with the
// adapter as the socket.
class AsyncSocketAdapter : public AsyncSocket {
 public:
  explicit AsyncSocketAdapter(AsyncSocket* socket);
  ~AsyncSocketAdapter() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int ShutdownSend() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;
  void AddReadinessHint(const void* address, size_t size) override;

 protected:
  virtual void OnConnectEvent(AsyncSocket* socket);
  virtual void OnReadEvent(AsyncSocket* socket);
  virtual void OnWriteEvent(AsyncSocket* socket);
  virtual void OnCloseEvent(AsyncSocket* socket, int err);

  AsyncSocket* socket_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCSOCKET_H_
