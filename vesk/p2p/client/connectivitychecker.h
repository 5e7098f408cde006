// Measures, for every network interface and proxy, how long it takes to
// reach the STUN server, the relay host over HTTP and HTTPS and the relay
// server over UDP, TCP and SSL-TCP, all within one fixed window; what has
// not answered by then keeps a round-trip time of -1.

#ifndef VESK_P2P_CLIENT_CONNECTIVITYCHECKER_H_
#define VESK_P2P_CLIENT_CONNECTIVITYCHECKER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/autodetectproxy.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/networkmanager.h"
#include "vesk/base/packetsocketfactory.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/nicinfo.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/client/httpportallocator.h"
#include "vesk/p2p/client/httpportallocatorsession.h"

namespace p2p {

class RelayPort;
class StunPort;

// The checker's allocator session: it reports configurations and finished
// requests instead of allocating, and keeps a proxy of its own.
class TestHttpPortAllocatorSession : public HttpPortAllocatorSession {
 public:
  using HttpPortAllocatorSession::HttpPortAllocatorSession;

  void set_proxy(const vesk_base::ProxyInfo& proxy) { proxy_ = proxy; }
  // Where requests meant for ports 80 and 443 go.
  void set_ports(int http_port, int https_port) {
    http_port_ = http_port;
    https_port_ = https_port;
  }
  const vesk_base::ProxyInfo& proxy() const { return proxy_; }

  // The port-80 probe only measures reachability: it goes without the
  // relay token, which is never sent in the clear.
  void SendSessionRequest(const std::string& host, int port) override;

  // (ICE username, ICE password, configuration, proxy)
  sig::signal4<const std::string&, const std::string&,
               const PortConfiguration*, const vesk_base::ProxyInfo&>
      SignalConfigReady;
  // (request)
  sig::signal1<vesk_base::AsyncHttpRequest*> SignalRequestDone;

 protected:
  void ConfigReady(PortConfiguration* config) override;
  void OnRequestDone(vesk_base::SignalThread* request) override;

 private:
  vesk_base::ProxyInfo proxy_;
  int http_port_ = 80;
  int https_port_ = 443;
};

class ConnectivityChecker : public vesk_base::MessageHandler,
                            public sig::has_slots<> {
 public:
  enum {
    MSG_START = 1,
    MSG_STOP = 2,
    MSG_TIMEOUT = 3,
    MSG_SIGNAL_RESULTS = 4,
  };
  static constexpr int kCheckTimeoutMs = 3000;
  static constexpr char kSessionName[] = "connectivity checker test content";

  ConnectivityChecker(vesk_base::Thread* worker, const std::string& jid,
                      const std::string& session_id,
                      const std::string& user_agent,
                      const std::string& relay_token,
                      const std::string& connection);
  ~ConnectivityChecker() override;

  void OnMessage(vesk_base::Message* msg) override;
  virtual bool Initialize();
  virtual void Start();
  virtual void Stop();

  // Settings, empty by default: an empty host is not contacted and its
  // measurements are skipped with an error line.
  void set_stun_address(const vesk_base::SocketAddress& address) {
    stun_address_ = address;
  }
  void set_relay_host(const std::string& host) { relay_host_ = host; }
  void set_proxy_detection_host(const std::string& host) {
    proxy_detection_host_ = host;
  }
  // Where the relay host is asked over HTTP and HTTPS (80 and 443).
  void SetRelayHostPortsForTesting(int http_port, int https_port) {
    http_port_ = http_port;
    https_port_ = https_port;
  }

  const std::string& jid() const { return jid_; }
  const std::string& session_id() const { return session_id_; }
  const NicMap& GetResults() const { return nics_; }
  HttpPortAllocator* port_allocator() const { return port_allocator_.get(); }

  // (checker), on the thread that called Start.
  sig::signal1<ConnectivityChecker*> SignalCheckDone;

 protected:
  virtual vesk_base::NetworkManager* CreateNetworkManager();
  virtual vesk_base::PacketSocketFactory* CreateSocketFactory(
      vesk_base::Thread* thread);
  virtual HttpPortAllocator* CreatePortAllocator(
      vesk_base::NetworkManager* network_manager,
      const std::string& user_agent, const std::string& relay_token);
  virtual StunPort* CreateStunPort(const std::string& username,
                                   const std::string& password,
                                   const PortConfiguration* config,
                                   vesk_base::Network* network);
  virtual RelayPort* CreateRelayPort(const std::string& username,
                                     const std::string& password,
                                     const PortConfiguration* config,
                                     vesk_base::Network* network);
  virtual void InitiateProxyDetection();
  virtual void SetProxyInfo(const vesk_base::ProxyInfo& info);
  virtual vesk_base::ProxyInfo GetProxyInfo() const;

 private:
  bool AddNic(const vesk_base::IPAddress& ip,
              const vesk_base::SocketAddress& proxy_address);
  void AllocatePorts();
  void AllocateRelayPorts();
  void CheckNetworks();
  void CleanUp();
  void RegisterHttpStart(int port);
  NicInfo* FindNic(const vesk_base::IPAddress& ip,
                   const vesk_base::SocketAddress& proxy_address);
  void OnNetworksChanged();
  void OnStunAddress(Port* port);
  void OnStunAddressError(Port* port);
  void OnRelayAddress(Port* port);
  void OnRelayAddressError(Port* port);
  void OnRequestDone(vesk_base::AsyncHttpRequest* request);
  void OnConfigReady(const std::string& username, const std::string& password,
                     const PortConfiguration* config,
                     const vesk_base::ProxyInfo& proxy);
  void OnProxyDetect(vesk_base::SignalThread* thread);

  vesk_base::Thread* worker_;
  vesk_base::Thread* main_ = nullptr;
  std::string jid_;
  std::string session_id_;
  std::string user_agent_;
  std::string relay_token_;
  std::string connection_;
  std::unique_ptr<vesk_base::NetworkManager> network_manager_;
  std::unique_ptr<vesk_base::PacketSocketFactory> socket_factory_;
  std::unique_ptr<HttpPortAllocator> port_allocator_;
  vesk_base::AutoDetectProxy* proxy_detector_ = nullptr;
  NicMap nics_;
  std::vector<Port*> ports_;
  std::vector<PortAllocatorSession*> sessions_;
  vesk_base::SocketAddress stun_address_;
  std::string relay_host_;
  std::string proxy_detection_host_;
  int http_port_ = 80;
  int https_port_ = 443;
  bool watching_ = false;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_CONNECTIVITYCHECKER_H_
