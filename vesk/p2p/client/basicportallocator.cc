/*
 * Holds what the sessions of one allocator share, from server addresses to the best writable
 * phase, and creates those sessions. The phase links them: AddWritablePhase lowers it, and a later
 * AllocationSequence reads it to choose what runs in its first step.
 */
#include "vesk/p2p/client/basicportallocator.h"

#include "vesk/p2p/client/basicportallocatorsession.h"

namespace p2p {

BasicPortAllocator::BasicPortAllocator(
    vesk_base::NetworkManager* network_manager,
    vesk_base::PacketSocketFactory* socket_factory)
    : network_manager_(network_manager), socket_factory_(socket_factory) {}

BasicPortAllocator::BasicPortAllocator(
    vesk_base::NetworkManager* network_manager,
    vesk_base::PacketSocketFactory* socket_factory,
    const vesk_base::SocketAddress& stun_address,
    const vesk_base::SocketAddress& relay_udp,
    const vesk_base::SocketAddress& relay_tcp,
    const vesk_base::SocketAddress& relay_ssltcp)
    : network_manager_(network_manager),
      socket_factory_(socket_factory),
      stun_address_(stun_address),
      relay_address_udp_(relay_udp),
      relay_address_tcp_(relay_tcp),
      relay_address_ssl_(relay_ssltcp) {}

// Done here, while this class's members still exist, because sessions were given a pointer to this
// allocator.
BasicPortAllocator::~BasicPortAllocator() { DeleteSharedSessions(); }

int BasicPortAllocator::best_writable_phase() const {
  // A recorded phase wins over the proxy. The relay default is not stored, so AddWritablePhase
  // still accepts any first phase.
  if (best_writable_phase_ == -1 &&
      (proxy().type == vesk_base::PROXY_TYPE_HTTPS ||
       proxy().type == vesk_base::PROXY_TYPE_UNKNOWN)) {
    return PHASE_RELAY;
  }
  return best_writable_phase_;
}

void BasicPortAllocator::AddWritablePhase(int phase) {
  // The value can only fall: after 2, a 1 replaces it and a 3 is ignored.
  if (best_writable_phase_ == -1 || phase < best_writable_phase_)
    best_writable_phase_ = phase;
}

PortAllocatorSession* BasicPortAllocator::CreateSessionInternal(
    const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  return new BasicPortAllocatorSession(this, content_name, component,
                                       ice_ufrag, ice_pwd);
}

}  // namespace p2p
