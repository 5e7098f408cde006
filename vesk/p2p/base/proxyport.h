// A port that stands for another: every port operation goes to the real
// port, so that several channels sharing one allocation use the same ports
// and sockets.

#ifndef VESK_P2P_BASE_PROXYPORT_H_
#define VESK_P2P_BASE_PROXYPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/p2p/base/port.h"

namespace p2p {

class ProxyPort : public Port {
 public:
  // Made with the real port's thread, type, factory, network, address and
  // range, and |username|/|password| (empty: made up, as for any port).
  ProxyPort(Port* real, const std::string& username,
            const std::string& password);
  ~ProxyPort() override;

  // Works on |real| from now on; null once the real port has gone.
  void set_impl(Port* real);
  Port* impl() const { return impl_; }

  uint32_t preference() const override;
  void SetRole(TransportRole role) override;
  TransportRole Role() const override;
  void SetTiebreaker(uint64_t tiebreaker) override;
  uint64_t Tiebreaker() const override;
  vesk_base::Network* Network() const override;
  void PrepareAddress() override;
  Connection* GetConnection(const vesk_base::SocketAddress& remote) override;
  Connection* CreateConnection(const Candidate& remote,
                               CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr, bool payload) override;
  void SendBindingResponse(const StunMessage* request,
                           const vesk_base::SocketAddress& addr) override;
  void SendBindingErrorResponse(const StunMessage* request,
                                const vesk_base::SocketAddress& addr,
                                int error_code,
                                const std::string& reason) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override;
  void SetIceProtocolType(IceProtocolType protocol) override;
  IceProtocolType IceProtocol() const override;

 private:
  void OnUnknownAddress(Port* port, const vesk_base::SocketAddress& addr,
                        IceMessage* msg, const std::string& remote_ufrag,
                        bool proxied);
  void OnRealDestroyed(Port* port);

  Port* impl_ = nullptr;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_PROXYPORT_H_
