// The port that learns its public (server-reflexive) address: one local UDP
// socket that asks a STUN server for the address it sees, offers it as a
// candidate of type "stun", and keeps the NAT binding alive by asking again
// every 10 s. Checks from peers over the same socket work as on a UDP port,
// whose socket handling it shares.

#ifndef VESK_P2P_BASE_STUNPORT_H_
#define VESK_P2P_BASE_STUNPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/asyncresolver.h"
#include "vesk/p2p/base/stunrequest.h"
#include "vesk/p2p/base/udpport.h"

namespace p2p {

class StunPort : public UDPPort {
 public:
  static constexpr int kKeepAliveDelayMs = 10000;
  static constexpr int kRetryDelayMs = 50;
  // A request that fails (error or time-out) is retried only while it is at
  // most this old, counted from its own construction.
  static constexpr int kRetryTimeoutMs = 50000;

  static StunPort* Create(vesk_base::Thread* thread,
                          vesk_base::PacketSocketFactory* factory,
                          vesk_base::Network* network,
                          const vesk_base::IPAddress& ip, int min_port,
                          int max_port, const std::string& username,
                          const std::string& password,
                          const vesk_base::SocketAddress& server_addr);
  ~StunPort() override;

  const vesk_base::SocketAddress& server_addr() const { return server_addr_; }

  void PrepareAddress() override;

  StunRequestManager* requests() { return &requests_; }

  // The answer to a binding request: adds the "stun" candidate once, and
  // replaces it only when the mapped address has changed.
  void OnMappedAddress(const vesk_base::SocketAddress& mapped);
  // Queues the next binding request of the chain |delay| ms from now.
  void SendBindingRequest(int delay);

 protected:
  StunPort(vesk_base::Thread* thread, vesk_base::PacketSocketFactory* factory,
           vesk_base::Network* network, const vesk_base::IPAddress& ip,
           int min_port, int max_port, const std::string& username,
           const std::string& password,
           const vesk_base::SocketAddress& server_addr);

 private:
  void ResolveStunAddress();
  void OnResolveResult(vesk_base::SignalThread* thread);
  void OnLocalAddressReady(vesk_base::AsyncPacketSocket* socket,
                           const vesk_base::SocketAddress& address) override;
  // Answers from the server go to the pending requests.
  bool HandleIncomingPacket(const char* data, size_t size,
                            const vesk_base::SocketAddress& addr) override;
  void OnSendPacket(const void* data, size_t size, StunRequest* req);

  vesk_base::SocketAddress server_addr_;
  StunRequestManager requests_;
  vesk_base::AsyncResolver* resolver_ = nullptr;
};

// One binding request of a STUN port's chain.
class StunBindingRequest : public StunRequest {
 public:
  // |start_time| is the time the request is made.
  StunBindingRequest(StunPort* port, bool keep_alive,
                     const vesk_base::SocketAddress& addr,
                     uint32_t start_time);

  const vesk_base::SocketAddress& server_addr() const { return server_addr_; }
  uint32_t start_time() const { return start_time_; }

 protected:
  void Prepare(StunMessage* request) override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override;

 private:
  // True while this request is young enough to be retried.
  bool WithinRetryWindow() const;

  StunPort* port_;
  bool keep_alive_;
  vesk_base::SocketAddress server_addr_;
  uint32_t start_time_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_STUNPORT_H_
