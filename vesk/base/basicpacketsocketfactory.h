// The packet socket factory over a thread's socket server.

#ifndef VESK_BASE_BASICPACKETSOCKETFACTORY_H_
#define VESK_BASE_BASICPACKETSOCKETFACTORY_H_

#include <string>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/packetsocketfactory.h"

namespace vesk_base {

class SocketFactory;
class Thread;

class BasicPacketSocketFactory : public PacketSocketFactory {
 public:
  // Sockets are made by |thread|'s socket server as it is at each call; the
  // factory does not own the thread.
  explicit BasicPacketSocketFactory(Thread* thread);
  ~BasicPacketSocketFactory() override;

  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local_address,
                                     int min_port, int max_port) override;
  AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local_address,
                                           int min_port, int max_port,
                                           bool ssl) override;
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address,
                                           const SocketAddress& remote_address,
                                           const ProxyInfo& proxy_info,
                                           const std::string& user_agent,
                                           bool ssl) override;

 private:
  // Binds to the first free port of the range (see CreateUdpSocket); the
  // last Bind's result, -1 when nothing was tried. Ports outside 0..65535
  // fail with WSAEINVAL on the socket.
  static int BindSocket(AsyncSocket* socket, const SocketAddress& local_address,
                        int min_port, int max_port);

  SocketFactory* socket_factory();

  Thread* thread_;
  // Used when no thread is set; never set in this system.
  SocketFactory* socket_factory_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BASICPACKETSOCKETFACTORY_H_
