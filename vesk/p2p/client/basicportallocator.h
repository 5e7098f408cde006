// The allocator that gathers a channel's local ends on every usable network:
// UDP, STUN, TCP and relay ports in timed phases. Its sessions are
// BasicPortAllocatorSessions.

#ifndef VESK_P2P_CLIENT_BASICPORTALLOCATOR_H_
#define VESK_P2P_CLIENT_BASICPORTALLOCATOR_H_

#include <string>

#include "vesk/base/networkmanager.h"
#include "vesk/base/packetsocketfactory.h"
#include "vesk/base/socketaddress.h"
#include "vesk/p2p/base/portallocator.h"

namespace p2p {

// The allocation phases, in their order.
enum AllocationPhase {
  PHASE_UDP = 0,
  PHASE_RELAY = 1,
  PHASE_TCP = 2,
  PHASE_SSLTCP = 3,
  kNumPhases = 4,
};

class BasicPortAllocator : public PortAllocator {
 public:
  // |socket_factory| may be null: each session then makes its own on its
  // network thread.
  explicit BasicPortAllocator(vesk_base::NetworkManager* network_manager,
                              vesk_base::PacketSocketFactory* socket_factory =
                                  nullptr);
  BasicPortAllocator(vesk_base::NetworkManager* network_manager,
                     vesk_base::PacketSocketFactory* socket_factory,
                     const vesk_base::SocketAddress& stun_address,
                     const vesk_base::SocketAddress& relay_udp,
                     const vesk_base::SocketAddress& relay_tcp,
                     const vesk_base::SocketAddress& relay_ssltcp);
  ~BasicPortAllocator() override;

  vesk_base::NetworkManager* network_manager() const {
    return network_manager_;
  }
  vesk_base::PacketSocketFactory* socket_factory() const {
    return socket_factory_;
  }
  const vesk_base::SocketAddress& stun_address() const { return stun_address_; }
  const vesk_base::SocketAddress& relay_address_udp() const {
    return relay_address_udp_;
  }
  const vesk_base::SocketAddress& relay_address_tcp() const {
    return relay_address_tcp_;
  }
  const vesk_base::SocketAddress& relay_address_ssl() const {
    return relay_address_ssl_;
  }

  // The lowest phase whose connection has become writable; with none known
  // and an HTTPS or unknown proxy, the relay phase.
  int best_writable_phase() const;
  void AddWritablePhase(int phase);

  bool allow_tcp_listen() const { return allow_tcp_listen_; }
  void set_allow_tcp_listen(bool allow) { allow_tcp_listen_ = allow; }

 protected:
  PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) override;

 private:
  vesk_base::NetworkManager* network_manager_;
  vesk_base::PacketSocketFactory* socket_factory_;
  vesk_base::SocketAddress stun_address_;
  vesk_base::SocketAddress relay_address_udp_;
  vesk_base::SocketAddress relay_address_tcp_;
  vesk_base::SocketAddress relay_address_ssl_;
  int best_writable_phase_ = -1;
  bool allow_tcp_listen_ = true;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_BASICPORTALLOCATOR_H_
