/*
 * Wraps each channel the P2P transport makes and unwraps it again on destruction, leaving the base
 * class to free what it made.
 */
#include "vesk/p2p/base/dtlstransport.h"

#include "vesk/p2p/base/dtlstransportchannel.h"

namespace p2p {

DtlsTransport::DtlsTransport(vesk_base::Thread* signaling_thread,
                             vesk_base::Thread* worker_thread,
                             const std::string& content_name,
                             PortAllocator* allocator)
    : P2PTransport(signaling_thread, worker_thread, content_name, allocator) {}

// Our own channels go before the base destructor would delete them as plain
// P2P channels.
DtlsTransport::~DtlsTransport() { DestroyAllChannelsNow(); }

TransportChannelImpl* DtlsTransport::CreateTransportChannel(int component) {
  return new DtlsTransportChannelWrapper(
      this, P2PTransport::CreateTransportChannel(component));
}

// The inner pointer is fetched first because deleting the wrapper does not delete the channel
// inside. The base destroys it last, once nothing refers to it.
void DtlsTransport::DestroyTransportChannel(TransportChannelImpl* channel) {
  auto* wrapper = static_cast<DtlsTransportChannelWrapper*>(channel);
  TransportChannelImpl* inner = wrapper->channel();
  delete wrapper;
  P2PTransport::DestroyTransportChannel(inner);
}

}  // namespace p2p
