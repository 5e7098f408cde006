#ifndef VESK_BASE_PHYSICALSOCKET_H_
#define VESK_BASE_PHYSICALSOCKET_H_

#include <stdint.h>

#include "platform/sockets.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

class AsyncResolver;
class PhysicalSocketServer;
class SignalThread;

// Event bits of a physical socket: which notifications its owner wants next.
enum DispatcherEvent : uint32_t {
  DE_READ = 0x01,
  DE_WRITE = 0x02,
  DE_CONNECT = 0x04,
  DE_CLOSE = 0x08,
  DE_ACCEPT = 0x10,
};

// A socket over the system's socket calls, made by a PhysicalSocketServer.
// As a plain object it is a blocking-style socket; SocketDispatcher makes it
// non-blocking and lets the server deliver its signals.
class PhysicalSocket : public AsyncSocket {
 public:
  // With a handle the socket is taken as connected.
  explicit PhysicalSocket(PhysicalSocketServer* ss, SOCKET s = INVALID_SOCKET);
  ~PhysicalSocket() override;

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

  // Closes any current socket and opens a new one of the family and type.
  virtual bool Create(int family, int type);

 protected:
  int DoConnect(const SocketAddress& addr);
  void OnResolveResult(SignalThread* thread);
  // Keeps the calling thread's last socket error as this socket's error.
  void UpdateLastError();

  PhysicalSocketServer* ss_;
  SOCKET s_;
  uint8_t enabled_events_;
  bool udp_;
  int error_;
  ConnState state_;
  AsyncResolver* resolver_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_PHYSICALSOCKET_H_
