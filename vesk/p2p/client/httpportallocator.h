// The port allocator the call sessions use: its sessions hand out a STUN-only
// configuration first, then ask a relay host over HTTPS for a relay session
// and hand out a second configuration with the relay's credentials and
// addresses.

#ifndef VESK_P2P_CLIENT_HTTPPORTALLOCATOR_H_
#define VESK_P2P_CLIENT_HTTPPORTALLOCATOR_H_

#include <string>
#include <vector>

#include "vesk/base/socketaddress.h"
#include "vesk/p2p/client/basicportallocator.h"

namespace p2p {

// The default STUN and relay hosts are settings whose default is empty; an
// empty host counts as none. No built-in host is ever contacted.
extern const char kDefaultStunHost[];
extern const char kDefaultRelayHost[];
constexpr int kDefaultStunPort = 19302;

class HttpPortAllocatorBase : public BasicPortAllocator {
 public:
  HttpPortAllocatorBase(vesk_base::NetworkManager* network_manager,
                        vesk_base::PacketSocketFactory* socket_factory,
                        const std::string& user_agent);
  ~HttpPortAllocatorBase() override;

  // Both replace the list only with a non-empty one.
  void SetStunHosts(const std::vector<vesk_base::SocketAddress>& hosts);
  void SetRelayHosts(const std::vector<std::string>& hosts);
  void SetRelayToken(const std::string& token) { relay_token_ = token; }

  const std::vector<vesk_base::SocketAddress>& stun_hosts() const {
    return stun_hosts_;
  }
  const std::vector<std::string>& relay_hosts() const { return relay_hosts_; }
  const std::string& relay_token() const { return relay_token_; }
  const std::string& agent() const { return agent_; }

 private:
  std::vector<vesk_base::SocketAddress> stun_hosts_;
  std::vector<std::string> relay_hosts_;
  std::string relay_token_;
  std::string agent_;
};

class HttpPortAllocator : public HttpPortAllocatorBase {
 public:
  HttpPortAllocator(vesk_base::NetworkManager* network_manager,
                    vesk_base::PacketSocketFactory* socket_factory,
                    const std::string& user_agent);
  HttpPortAllocator(vesk_base::NetworkManager* network_manager,
                    const std::string& user_agent);
  ~HttpPortAllocator() override;

 protected:
  PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) override;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_HTTPPORTALLOCATOR_H_
