// The P2P transport with every channel wrapped for DTLS.

#ifndef VESK_P2P_BASE_DTLSTRANSPORT_H_
#define VESK_P2P_BASE_DTLSTRANSPORT_H_

#include <string>

#include "vesk/p2p/base/p2ptransport.h"

namespace p2p {

// Creation and destruction of channels are overridden as a pair: destruction casts to the wrapper
// type that creation returned. The destructor clears the channels while these overrides still
// apply.
class DtlsTransport : public P2PTransport {
 public:
  DtlsTransport(vesk_base::Thread* signaling_thread,
                vesk_base::Thread* worker_thread,
                const std::string& content_name, PortAllocator* allocator);
  ~DtlsTransport() override;

 protected:
  TransportChannelImpl* CreateTransportChannel(int component) override;
  void DestroyTransportChannel(TransportChannelImpl* channel) override;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_DTLSTRANSPORT_H_
