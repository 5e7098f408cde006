// The port whose packets go through a relay server, reached over UDP, TCP
// or SSL-TCP at one of several server addresses. It asks the server for an
// allocation, wraps every outgoing packet in a send request naming the peer
// and unwraps the data indications that carry the peers' packets; once the
// server has locked an entry to its peer, packets travel unwrapped.

#ifndef VESK_P2P_BASE_RELAYPORT_H_
#define VESK_P2P_BASE_RELAYPORT_H_

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vesk/p2p/base/port.h"
#include "vesk/p2p/base/portallocator.h"

namespace p2p {

class RelayEntry;

class RelayPort : public Port {
 public:
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kKeepAliveDelayMs = 600000;
  static constexpr int kRetryTimeoutMs = 50000;

  // Construction cannot fail.
  static RelayPort* Create(vesk_base::Thread* thread,
                           vesk_base::PacketSocketFactory* factory,
                           vesk_base::Network* network,
                           const vesk_base::IPAddress& ip, int min_port,
                           int max_port, const std::string& username,
                           const std::string& password);
  ~RelayPort() override;

  // Appended; an SSL-TCP address goes first behind an HTTPS or unknown proxy.
  void AddServerAddress(const ProtocolAddress& addr);
  // Adds a candidate for |addr| unless one with the same address and
  // protocol exists, which is then reported through SignalRedundantAddress.
  void AddExternalAddress(const ProtocolAddress& addr, bool final);
  // The address at |index|, or null past the end.
  const ProtocolAddress* ServerAddress(size_t index) const;
  size_t server_address_count() const { return server_addr_.size(); }
  bool IsReady() const { return ready_; }
  void SetReady();

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address,
                               CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size,
             const vesk_base::SocketAddress& addr, bool payload) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override { return error_; }

  const std::vector<std::pair<vesk_base::Socket::Option, int>>& options()
      const {
    return options_;
  }
  const std::vector<RelayEntry*>& entries() const { return entries_; }

  // A packet a server connection delivered for the peer at |remote_addr|.
  void OnReadPacket(const char* data, size_t size,
                    const vesk_base::SocketAddress& remote_addr);

  // (server address)
  sig::signal1<const ProtocolAddress*> SignalConnectFailure;
  sig::signal1<const ProtocolAddress*> SignalSoftTimeout;
  // A candidate was not added because an equal one exists.
  sig::signal1<Port*> SignalRedundantAddress;

 protected:
  RelayPort(vesk_base::Thread* thread, vesk_base::PacketSocketFactory* factory,
            vesk_base::Network* network, const vesk_base::IPAddress& ip,
            int min_port, int max_port, const std::string& username,
            const std::string& password);

 private:
  friend class RelayEntry;

  std::deque<ProtocolAddress> server_addr_;
  std::vector<RelayEntry*> entries_;
  std::vector<std::pair<vesk_base::Socket::Option, int>> options_;
  int error_ = 0;
  bool ready_ = false;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_RELAYPORT_H_
