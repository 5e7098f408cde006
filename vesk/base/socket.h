#ifndef VESK_BASE_SOCKET_H_
#define VESK_BASE_SOCKET_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

class AsyncSocket;

// True for the errors that mean "try again later": the would-block and
// in-progress values (and 11, the host's EAGAIN).
bool IsBlockingError(int e);

// The blocking-style socket interface. Results follow the classic socket
// convention: 0 or a byte count on success, -1 on failure with the error
// kept for GetError().
class Socket {
 public:
  enum ConnState {
    CS_CLOSED = 0,
    CS_CONNECTING = 1,
    CS_CONNECTED = 2,
  };

  enum Option : int {
    OPT_DONTFRAGMENT = 0,
    OPT_RCVBUF = 1,
    OPT_SNDBUF = 2,
    OPT_NODELAY = 3,
  };

  virtual ~Socket() {}

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  virtual int Recv(void* pv, size_t cb) = 0;
  virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) = 0;
  virtual int Listen(int backlog) = 0;
  // A new socket owned by the caller, or null.
  virtual AsyncSocket* Accept(SocketAddress* paddr) = 0;
  virtual int Close() = 0;
  // Ends the sending half of the connection (the peer reads the end of the
  // stream after what was sent), the receiving half staying open; -1 where
  // the socket cannot.
  virtual int ShutdownSend() { return -1; }
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual ConnState GetState() const = 0;
  virtual int EstimateMTU(uint16_t* mtu) = 0;
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;

 protected:
  Socket() {}
};

// The platform's option for |opt|; false for an option it does not know (the
// caller fails with WSAENOPROTOOPT without any system call).
bool TranslateOption(Socket::Option opt, platform::SocketOption* option);

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKET_H_
