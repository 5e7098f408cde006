// Creates the packet sockets that the transports use.

#ifndef VESK_BASE_PACKETSOCKETFACTORY_H_
#define VESK_BASE_PACKETSOCKETFACTORY_H_

#include <string>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

// Every creator returns a new socket owned by the caller, or null.
class PacketSocketFactory {
 public:
  PacketSocketFactory() {}
  virtual ~PacketSocketFactory() {}

  PacketSocketFactory(const PacketSocketFactory&) = delete;
  PacketSocketFactory& operator=(const PacketSocketFactory&) = delete;

  // A UDP socket bound to |local_address| with a port in [min_port,
  // max_port]; 0, 0 keeps the address's own port.
  virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local_address,
                                             int min_port, int max_port) = 0;
  // A listening TCP socket bound as above. With |ssl| the connections begin
  // with the fixed TLS-looking hello (not encryption).
  virtual AsyncPacketSocket* CreateServerTcpSocket(
      const SocketAddress& local_address, int min_port, int max_port,
      bool ssl) = 0;
  // A TCP socket connecting from |local_address| to |remote_address|, through
  // the proxy when one is given, with the TLS-looking hello when |ssl|.
  virtual AsyncPacketSocket* CreateClientTcpSocket(
      const SocketAddress& local_address, const SocketAddress& remote_address,
      const ProxyInfo& proxy_info, const std::string& user_agent,
      bool ssl) = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_PACKETSOCKETFACTORY_H_
