/*
 * Ties the general transport to P2P channels: it passes its namespace to the base class and
 * supplies the pair of methods that create and delete a channel.
 */
#include "vesk/p2p/base/p2ptransport.h"

#include "vesk/p2p/base/p2ptransportchannel.h"

namespace p2p {

const char kNsP2pTransport[] = "urn:vesk:transport:p2p";

P2PTransport::P2PTransport(vesk_base::Thread* signaling_thread,
                           vesk_base::Thread* worker_thread,
                           const std::string& content_name,
                           PortAllocator* allocator)
    : Transport(signaling_thread, worker_thread, content_name, kNsP2pTransport,
                allocator) {}

// Done here because, once this destructor has ended, virtual calls no longer reach this class's
// DestroyTransportChannel.
P2PTransport::~P2PTransport() { DestroyAllChannelsNow(); }

TransportChannelImpl* P2PTransport::CreateTransportChannel(int component) {
  return new P2PTransportChannel(content_name(), component, this,
                                 port_allocator());
}

void P2PTransport::DestroyTransportChannel(TransportChannelImpl* channel) {
  delete channel;
}

}  // namespace p2p
