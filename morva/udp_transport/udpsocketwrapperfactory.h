// Makes the sockets of a UDP transport; tests put their own sockets in.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPERFACTORY_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPERFACTORY_H_

#include <cstdint>

#include "morva/udp_transport/udpsocketwrapper.h"

namespace morva {

class UdpSocketWrapperFactory {
 public:
  virtual ~UdpSocketWrapperFactory() = default;

  virtual UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* mgr,
                                         CallbackObj obj,
                                         IncomingSocketCallback cb, bool ipV6,
                                         bool disableGQOS) {
    return UdpSocketWrapper::CreateSocket(id, mgr, obj, cb, ipV6, disableGQOS);
  }
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPERFACTORY_H_
