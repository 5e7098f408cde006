// The port over one local UDP socket; its candidate is the host candidate
// of type "local" and protocol "udp".

#ifndef VESK_P2P_BASE_UDPPORT_H_
#define VESK_P2P_BASE_UDPPORT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/p2p/base/port.h"

namespace p2p {

class UDPPort : public Port {
 public:
  // A port whose socket is made, or null when no socket could be made.
  static UDPPort* Create(vesk_base::Thread* thread,
                         vesk_base::PacketSocketFactory* factory,
                         vesk_base::Network* network,
                         const vesk_base::IPAddress& ip, int min_port,
                         int max_port, const std::string& username,
                         const std::string& password);
  ~UDPPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address,
                               CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr, bool payload) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override { return error_; }

  vesk_base::AsyncPacketSocket* socket() const { return socket_.get(); }

 protected:
  UDPPort(vesk_base::Thread* thread, vesk_base::PacketSocketFactory* factory,
          vesk_base::Network* network, const vesk_base::IPAddress& ip,
          int min_port, int max_port, const std::string& username,
          const std::string& password);
  // For ports of another type over one UDP socket (the STUN port).
  UDPPort(vesk_base::Thread* thread, const std::string& type,
          vesk_base::PacketSocketFactory* factory, vesk_base::Network* network,
          const vesk_base::IPAddress& ip, int min_port, int max_port,
          const std::string& username, const std::string& password);
  bool Init();

  virtual void OnLocalAddressReady(vesk_base::AsyncPacketSocket* socket,
                                   const vesk_base::SocketAddress& address);
  // Lets a derived port claim a received packet before connections and
  // the unknown-address handling see it.
  virtual bool HandleIncomingPacket(const char* /*data*/, size_t /*size*/,
                                    const vesk_base::SocketAddress& /*addr*/) {
    return false;
  }

 private:
  void OnReadPacket(vesk_base::AsyncPacketSocket* socket, const char* data,
                    size_t size, const vesk_base::SocketAddress& remote_addr);

  std::unique_ptr<vesk_base::AsyncPacketSocket> socket_;
  int error_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_UDPPORT_H_
