#ifndef VESK_BASE_SOCKETFACTORY_H_
#define VESK_BASE_SOCKETFACTORY_H_

#include <sys/socket.h>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/socket.h"

namespace vesk_base {

// Makes sockets. Each creator returns a new socket owned by the caller, or
// null. The forms without a family make IPv4 (AF_INET) sockets.
class SocketFactory {
 public:
  virtual ~SocketFactory() {}

  virtual Socket* CreateSocket(int family, int type) = 0;
  virtual Socket* CreateSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETFACTORY_H_
