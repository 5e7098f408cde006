// The transport whose channels are P2P transport channels.

#ifndef VESK_P2P_BASE_P2PTRANSPORT_H_
#define VESK_P2P_BASE_P2PTRANSPORT_H_

#include <string>

#include "vesk/p2p/base/transport.h"

namespace p2p {

// The signalling namespace of this transport (an identifier, not an address).
extern const char kNsP2pTransport[];

class P2PTransport : public Transport {
 public:
  P2PTransport(vesk_base::Thread* signaling_thread,
               vesk_base::Thread* worker_thread,
               const std::string& content_name, PortAllocator* allocator);
  ~P2PTransport() override;

 protected:
  TransportChannelImpl* CreateTransportChannel(int component) override;
  void DestroyTransportChannel(TransportChannelImpl* channel) override;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_P2PTRANSPORT_H_
