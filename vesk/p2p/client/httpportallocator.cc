/*
 * Keeps the settings that relay-capable sessions are built from and creates those sessions. Each
 * session receives the host lists, the relay token and the agent string when it is constructed and
 * stores its own copies, so a setter called later only influences sessions created afterwards.
 */
#include "vesk/p2p/client/httpportallocator.h"

#include "vesk/p2p/client/httpportallocatorsession.h"

namespace p2p {

const char kDefaultStunHost[] = "";
const char kDefaultRelayHost[] = "";

HttpPortAllocatorBase::HttpPortAllocatorBase(
    vesk_base::NetworkManager* network_manager,
    vesk_base::PacketSocketFactory* socket_factory,
    const std::string& user_agent)
    : BasicPortAllocator(network_manager, socket_factory),
      agent_(user_agent) {
  // The entry has an empty host with a real port, so the list is not empty, yet a session's
  // StunAddress() still turns it into a nil address.
  stun_hosts_.push_back(
      vesk_base::SocketAddress(kDefaultStunHost, kDefaultStunPort));
  relay_hosts_.push_back(kDefaultRelayHost);
}

HttpPortAllocatorBase::~HttpPortAllocatorBase() = default;

void HttpPortAllocatorBase::SetStunHosts(
    const std::vector<vesk_base::SocketAddress>& hosts) {
  // An empty argument keeps the current list, so hosts can be replaced but not cleared.
  if (!hosts.empty()) stun_hosts_ = hosts;
}

void HttpPortAllocatorBase::SetRelayHosts(
    const std::vector<std::string>& hosts) {
  if (!hosts.empty()) relay_hosts_ = hosts;
}

HttpPortAllocator::HttpPortAllocator(
    vesk_base::NetworkManager* network_manager,
    vesk_base::PacketSocketFactory* socket_factory,
    const std::string& user_agent)
    : HttpPortAllocatorBase(network_manager, socket_factory, user_agent) {}

HttpPortAllocator::HttpPortAllocator(vesk_base::NetworkManager* network_manager,
                                     const std::string& user_agent)
    : HttpPortAllocatorBase(network_manager, nullptr, user_agent) {}

// Sessions hold a raw pointer to their allocator, so the shared ones are deleted here, before the
// base parts of this object are destroyed.
HttpPortAllocator::~HttpPortAllocator() { DeleteSharedSessions(); }

PortAllocatorSession* HttpPortAllocator::CreateSessionInternal(
    const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  return new HttpPortAllocatorSession(this, content_name, component, ice_ufrag,
                                      ice_pwd, stun_hosts(), relay_hosts(),
                                      relay_token(), agent());
}

}  // namespace p2p
