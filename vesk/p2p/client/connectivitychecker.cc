/*
 * Measures how long STUN, relay and HTTP servers take to answer and keeps the times in entries
 * keyed by local address and proxy address. Start moves the work to the worker thread, where a
 * network change leads to AllocatePorts: it adds the entries, sends STUN requests and opens an
 * HTTP session whose configuration leads to relay ports. Each answer finds its entry again and
 * subtracts the stored start time. The timeout ends the check and reports on the thread that
 * called Start. Initialize has to run before Start, as it creates the network manager and
 * allocator.
 */
#include "vesk/p2p/client/connectivitychecker.h"

#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptime.h"
#include "vesk/p2p/base/relayport.h"
#include "vesk/p2p/base/stunport.h"

namespace p2p {

namespace {

// The checker's allocator: its sessions only report.
class CheckerPortAllocator : public HttpPortAllocator {
 public:
  CheckerPortAllocator(vesk_base::NetworkManager* network_manager,
                       const std::string& user_agent)
      : HttpPortAllocator(network_manager, user_agent) {}

 protected:
  PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) override {
    // AllocateRelayPorts casts what CreateSession returns to this type, so the override has to
    // keep returning it.
    return new TestHttpPortAllocatorSession(
        this, content_name, component, ice_ufrag, ice_pwd, stun_hosts(),
        relay_hosts(), relay_token(), agent());
  }
};

}  // namespace

// --- TestHttpPortAllocatorSession ------------------------------------------

void TestHttpPortAllocatorSession::SendSessionRequest(const std::string& host,
                                                      int port) {
  // The request on port 80 goes without the relay token: it travels as
  // plain HTTP, and the token would cross the network in the clear. The
  // relay host's answer to it is not used, only its time is.
  const bool probe = port == 80;
  // 80 and 443 stand for the configured HTTP and HTTPS ports: with https_port_ at 8443, a call
  // with 443 goes to 8443. The token decision above uses the port as passed, so it does not change
  // with the mapping.
  const int target = port == 80 ? http_port_ : port == 443 ? https_port_ : port;
  vesk_base::AsyncHttpRequest* request =
      MakeSessionRequest(host, target, !probe);
  // OnRequestDone uses the request's proxy address to find the entry, so the request must carry
  // the proxy the entry was made under.
  request->set_proxy(proxy_);
  StartRequest(request);
}

// Takes the place of the base class's queueing, so the session makes no ports from the
// configuration. It is deleted right after the signal, so a slot must not keep the pointer.
void TestHttpPortAllocatorSession::ConfigReady(PortConfiguration* config) {
  SignalConfigReady(username(), password(), config, proxy_);
  delete config;
}

void TestHttpPortAllocatorSession::OnRequestDone(
    vesk_base::SignalThread* request) {
  // Signalled before the base class handles the answer, so that this work is not counted in the
  // measured time.
  SignalRequestDone(static_cast<vesk_base::AsyncHttpRequest*>(request));
  HttpPortAllocatorSession::OnRequestDone(request);
}

// --- ConnectivityChecker ---------------------------------------------------

ConnectivityChecker::ConnectivityChecker(vesk_base::Thread* worker,
                                         const std::string& jid,
                                         const std::string& session_id,
                                         const std::string& user_agent,
                                         const std::string& relay_token,
                                         const std::string& connection)
    : worker_(worker),
      jid_(jid),
      session_id_(session_id),
      user_agent_(user_agent),
      relay_token_(relay_token),
      connection_(connection),
      stun_address_(kDefaultStunHost, kDefaultStunPort) {}

ConnectivityChecker::~ConnectivityChecker() {
  // Pending messages on both threads go first, or they would reach a deleted object. main_ is null
  // when Start was never called.
  if (worker_) worker_->Clear(this);
  if (main_ && main_ != worker_) main_->Clear(this);
  // Sessions and ports were made from the allocator, socket factory and network manager, so they
  // are deleted before those three. The allocator in turn goes before the network manager it was
  // given.
  CleanUp();
  // watching_ is set only when the start message was handled, which keeps StopWatching paired with
  // StartWatching.
  if (watching_ && network_manager_) network_manager_->StopWatching();
  port_allocator_.reset();
  socket_factory_.reset();
  network_manager_.reset();
}

bool ConnectivityChecker::Initialize() {
  network_manager_.reset(CreateNetworkManager());
  socket_factory_.reset(CreateSocketFactory(worker_));
  // Made last, since it takes the network manager created above.
  port_allocator_.reset(
      CreatePortAllocator(network_manager_.get(), user_agent_, relay_token_));
  return true;
}

void ConnectivityChecker::Start() {
  // SignalCheckDone is raised on this thread, so it has to keep processing messages.
  main_ = vesk_base::Thread::Current();
  worker_->Post(this, MSG_START);
}

// The cleanup also removes the timeout message, so a check stopped before its timeout does not
// raise SignalCheckDone.
void ConnectivityChecker::Stop() { worker_->Post(this, MSG_STOP); }

void ConnectivityChecker::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_START:
      // The check lasts this long even when all answers are in earlier, as the results are
      // signalled only after this message.
      worker_->PostDelayed(kCheckTimeoutMs, this, MSG_TIMEOUT);
      network_manager_->SignalNetworkListChanged.connect(
          this, &ConnectivityChecker::OnNetworksChanged);
      watching_ = true;
      network_manager_->StartWatching();
      break;
    case MSG_STOP:
      CleanUp();
      break;
    case MSG_TIMEOUT:
      // Ports and sessions are gone before the results are announced, so a late answer to one of
      // them cannot change the times.
      CleanUp();
      main_->Post(this, MSG_SIGNAL_RESULTS);
      break;
    case MSG_SIGNAL_RESULTS:
      SignalCheckDone(this);
      break;
    default:
      LOG(LS_ERROR) << "Unknown message: " << msg->id;
  }
}

vesk_base::NetworkManager* ConnectivityChecker::CreateNetworkManager() {
  return new vesk_base::BasicNetworkManager();
}

vesk_base::PacketSocketFactory* ConnectivityChecker::CreateSocketFactory(
    vesk_base::Thread* thread) {
  return new vesk_base::BasicPacketSocketFactory(thread);
}

HttpPortAllocator* ConnectivityChecker::CreatePortAllocator(
    vesk_base::NetworkManager* network_manager, const std::string& user_agent,
    const std::string& relay_token) {
  auto* allocator = new CheckerPortAllocator(network_manager, user_agent);
  allocator->SetRelayToken(relay_token);
  return allocator;
}

// Uses the first address of the network, so callers must have checked that it has one. Both ends
// of the port range are 0 here, while CreateRelayPort uses the allocator's range.
StunPort* ConnectivityChecker::CreateStunPort(const std::string& username,
                                              const std::string& password,
                                              const PortConfiguration* config,
                                              vesk_base::Network* network) {
  return StunPort::Create(worker_, socket_factory_.get(), network,
                          network->GetIPs()[0], 0, 0, username, password,
                          config->stun_address);
}

RelayPort* ConnectivityChecker::CreateRelayPort(const std::string& username,
                                                const std::string& password,
                                                const PortConfiguration* /*config*/,
                                                vesk_base::Network* network) {
  return RelayPort::Create(worker_, socket_factory_.get(), network,
                           network->GetIPs()[0], port_allocator_->min_port(),
                           port_allocator_->max_port(), username, password);
}

vesk_base::ProxyInfo ConnectivityChecker::GetProxyInfo() const {
  // An empty ProxyInfo until a detector exists. Its address is part of the entry key, so times
  // measured through a detected proxy get entries of their own.
  return proxy_detector_ ? proxy_detector_->proxy() : vesk_base::ProxyInfo();
}

// Starts a second round: the networks get new entries under the proxy's address, next to those
// measured without it.
void ConnectivityChecker::SetProxyInfo(const vesk_base::ProxyInfo& proxy) {
  port_allocator_->set_proxy(user_agent_, proxy);
  AllocatePorts();
}

void ConnectivityChecker::OnNetworksChanged() {
  vesk_base::NetworkManager::NetworkList networks;
  network_manager_->GetNetworkList(&networks);
  if (networks.empty()) {
    LOG(LS_ERROR) << "Machine has no networks; nothing to do";
    return;
  }
  // May run for each change; networks that already have an entry are passed over there.
  AllocatePorts();
}

bool ConnectivityChecker::AddNic(const vesk_base::IPAddress& ip,
                                 const vesk_base::SocketAddress& proxy_addr) {
  NicId id(ip, proxy_addr);
  // Refusing a known pair of address and proxy keeps its measured times and tells AllocatePorts to
  // start nothing for it.
  if (nics_.count(id)) return false;
  NicInfo info;
  info.ip = ip;
  info.proxy_info = GetProxyInfo();
  // Set here because the STUN request follows directly in AllocatePorts. The other measurements
  // set their start times when they begin.
  info.stun.start_time_ms = P2PTime();
  nics_[id] = info;
  return true;
}

// Gives null when there is no entry. The proxy address must be the one the entry was made with, so
// handlers pass that of the port or request rather than the current one.
NicInfo* ConnectivityChecker::FindNic(
    const vesk_base::IPAddress& ip,
    const vesk_base::SocketAddress& proxy_address) {
  auto it = nics_.find(NicId(ip, proxy_address));
  return it == nics_.end() ? nullptr : &it->second;
}

void ConnectivityChecker::AllocatePorts() {
  const std::string username = vesk_base::CreateRandomString(16);
  const std::string password = vesk_base::CreateRandomString(24);
  PortConfiguration config(stun_address_, username, password);
  vesk_base::NetworkManager::NetworkList networks;
  network_manager_->GetNetworkList(&networks);
  if (networks.empty()) {
    LOG(LS_ERROR) << "Machine has no networks; no ports will be allocated";
    return;
  }
  const vesk_base::ProxyInfo proxy = GetProxyInfo();
  // The default hosts are empty, as no server is fixed. A measurement
  // whose host is not set is left out with a line that says so: asked of an
  // empty name it could only time out, and report that as the network's.
  const bool stun_configured = !(stun_address_.hostname().empty() &&
                                 vesk_base::IPIsUnspec(stun_address_.ipaddr()));
  if (!stun_configured)
    LOG(LS_ERROR) << "No STUN server configured; skipping the stun measurement.";
  bool allocate_relay_ports = false;
  for (vesk_base::Network* network : networks) {
    if (network->GetIPs().empty()) continue;
    // The entry must exist before the port reports, because OnStunAddress looks it up.
    if (!AddNic(network->GetIPs()[0], proxy.address)) continue;
    // Set before the STUN test below, so relay and HTTP are measured even when no STUN server is
    // configured.
    allocate_relay_ports = true;
    if (!stun_configured) continue;
    StunPort* port = CreateStunPort(username, password, &config, network);
    if (!port) continue;
    port->SignalAddressReady.connect(this, &ConnectivityChecker::OnStunAddress);
    port->SignalAddressError.connect(this,
                                     &ConnectivityChecker::OnStunAddressError);
    // Part of the lookup key: without it OnStunAddress would search under an empty proxy address
    // and miss an entry made for a proxy.
    port->set_proxy(user_agent_, proxy);
    port->PrepareAddress();
    ports_.push_back(port);
  }
  // Only after a new entry, so a network change that brings nothing new sends no further requests.
  if (allocate_relay_ports) AllocateRelayPorts();
  // Comes last, after the direct measurements are under way; a proxy found later leads back here
  // through SetProxyInfo.
  InitiateProxyDetection();
}

void ConnectivityChecker::AllocateRelayPorts() {
  // Left out when not set, as the STUN measurement is.
  if (relay_host_.empty()) {
    LOG(LS_ERROR) << "No relay host configured; skipping the http, https, "
                     "udp, tcp and ssltcp measurements.";
    return;
  }
  // Has to precede CreateSession, which passes the current relay hosts to the new session.
  port_allocator_->SetRelayHosts({relay_host_});
  auto* session = static_cast<TestHttpPortAllocatorSession*>(
      port_allocator_->CreateSession(kSessionName, kSessionName, 1,
                                     vesk_base::CreateRandomString(16),
                                     vesk_base::CreateRandomString(24)));
  session->set_proxy(port_allocator_->proxy());
  session->set_ports(http_port_, https_port_);
  // Both signals are connected before the requests go out, so that no answer is lost.
  session->SignalConfigReady.connect(this, &ConnectivityChecker::OnConfigReady);
  session->SignalRequestDone.connect(this, &ConnectivityChecker::OnRequestDone);
  // The start time is stored before the request is sent. This call takes the real port, while
  // SendSessionRequest takes 443 and maps it to the same port itself.
  RegisterHttpStart(https_port_);
  session->SendSessionRequest(relay_host_, 443);
  RegisterHttpStart(http_port_);
  session->SendSessionRequest(relay_host_, 80);
  // Kept so that CleanUp can delete it; the requests run inside the session and need it until
  // then.
  sessions_.push_back(session);
}

void ConnectivityChecker::RegisterHttpStart(int port) {
  vesk_base::NetworkManager::NetworkList networks;
  network_manager_->GetNetworkList(&networks);
  if (networks.empty() || networks[0]->GetIPs().empty()) {
    LOG(LS_ERROR) << "No networks while registering http start.";
    return;
  }
  // HTTP times belong to the first network in the list, and OnRequestDone looks in the same place.
  NicInfo* nic = FindNic(networks[0]->GetIPs()[0], GetProxyInfo().address);
  if (!nic) {
    LOG(LS_ERROR) << "Error, no nic info found while registering http start.";
    return;
  }
  if (port == http_port_) {
    nic->http.start_time_ms = P2PTime();
  } else if (port == https_port_) {
    nic->https.start_time_ms = P2PTime();
  } else {
    LOG(LS_ERROR) << "Registering start time for unknown port: " << port;
  }
}

void ConnectivityChecker::OnRequestDone(vesk_base::AsyncHttpRequest* request) {
  vesk_base::NetworkManager::NetworkList networks;
  network_manager_->GetNetworkList(&networks);
  if (networks.empty() || networks[0]->GetIPs().empty()) {
    LOG(LS_ERROR) << "No networks while registering http start.";
    return;
  }
  // Takes the proxy from the request and not from GetProxyInfo, since detection may have finished
  // after the request was sent.
  NicInfo* nic = FindNic(networks[0]->GetIPs()[0], request->proxy().address);
  if (!nic) {
    LOG(LS_ERROR) << "No nic info found while receiving response.";
    return;
  }
  const uint32_t now = P2PTime();
  // The request holds the mapped port, so it is compared with the configured ports and not with 80
  // and 443.
  if (request->port() == http_port_) {
    // Now minus start: a request registered at 1000 and answered at 1250 gives 250.
    nic->http.rtt = vesk_base::TimeDiff(now, nic->http.start_time_ms);
  } else if (request->port() == https_port_) {
    nic->https.rtt = vesk_base::TimeDiff(now, nic->https.start_time_ms);
  } else {
    LOG(LS_ERROR) << "Got response with unknown port: " << request->port();
  }
}

// Called from within the session's ConfigReady, which deletes the configuration on return, so
// nothing here may hold on to it.
void ConnectivityChecker::OnConfigReady(const std::string& username,
                                        const std::string& password,
                                        const PortConfiguration* config,
                                        const vesk_base::ProxyInfo& proxy) {
  vesk_base::NetworkManager::NetworkList networks;
  network_manager_->GetNetworkList(&networks);
  if (networks.empty()) {
    LOG(LS_ERROR) << "Machine has no networks; no relay ports created.";
    return;
  }
  // Makes one port for each server address on each network: a relay with three addresses and two
  // networks give six ports. With a single address per port, each ready signal times one protocol.
  for (const PortConfiguration::RelayServer& relay : config->relays) {
    for (vesk_base::Network* network : networks) {
      if (network->GetIPs().empty()) continue;
      NicInfo* nic = FindNic(network->GetIPs()[0], proxy.address);
      if (!nic) {
        LOG(LS_ERROR) << "Failed to find nic info when creating relay ports.";
        continue;
      }
      // One start time serves all three protocols, as their ports are prepared in the loop that
      // follows.
      const uint32_t now = P2PTime();
      nic->udp.start_time_ms = now;
      nic->tcp.start_time_ms = now;
      nic->ssltcp.start_time_ms = now;
      for (const ProtocolAddress& addr : relay.ports) {
        RelayPort* port = CreateRelayPort(username, password, config, network);
        if (!port) continue;
        port->AddServerAddress(addr);
        port->AddExternalAddress(addr, false);
        // Overwritten for each address, so the last one remains.
        nic->media_server_address = addr.address;
        port->SignalAddressReady.connect(this,
                                         &ConnectivityChecker::OnRelayAddress);
        port->SignalAddressError.connect(
            this, &ConnectivityChecker::OnRelayAddressError);
        port->set_proxy(user_agent_, proxy);
        port->PrepareAddress();
        ports_.push_back(port);
      }
    }
  }
}

void ConnectivityChecker::OnRelayAddress(Port* port) {
  auto* relay = static_cast<RelayPort*>(port);
  // The port was given one server address, so entry 0 tells which protocol has been timed.
  const ProtocolAddress* server = relay->ServerAddress(0);
  NicInfo* nic = FindNic(port->Network()->GetIPs()[0], port->proxy().address);
  if (!nic || !server) {
    LOG(LS_ERROR) << " got relay address for non-existing nic";
    return;
  }
  ConnectInfo* info = server->proto == PROTO_UDP   ? &nic->udp
                      : server->proto == PROTO_TCP ? &nic->tcp
                      : server->proto == PROTO_SSLTCP ? &nic->ssltcp
                                                      : nullptr;
  // Null for a protocol other than the three measured ones.
  if (!info) {
    LOG(LS_ERROR) << " relay address with bad protocol added";
    return;
  }
  info->rtt = vesk_base::TimeDiff(P2PTime(), info->start_time_ms);
}

void ConnectivityChecker::OnStunAddress(Port* port) {
  NicInfo* nic = FindNic(port->Network()->GetIPs()[0], port->proxy().address);
  if (!nic) {
    LOG(LS_ERROR) << "Got stun address for non-existing nic";
    return;
  }
  // Without a candidate the external address stays as it was, but the answer is still timed below.
  if (!port->candidates().empty())
    nic->external_address = port->candidates()[0].address();
  nic->stun_server_address = static_cast<StunPort*>(port)->server_addr();
  nic->stun.rtt = vesk_base::TimeDiff(P2PTime(), nic->stun.start_time_ms);
}

void ConnectivityChecker::OnStunAddressError(Port* port) {
  LOG(LS_ERROR) << "Stun address error.";
  if (NicInfo* nic =
          FindNic(port->Network()->GetIPs()[0], port->proxy().address)) {
    // Records which server was tried and leaves the time untouched, so a failure is not taken for
    // a measurement.
    nic->stun_server_address = static_cast<StunPort*>(port)->server_addr();
  }
}

// The port served one protocol on one network, so only that time stays unset; the other ports go
// on.
void ConnectivityChecker::OnRelayAddressError(Port* /*port*/) {
  LOG(LS_ERROR) << "Relay address error.";
}

void ConnectivityChecker::InitiateProxyDetection() {
  // The detector stays in place after it has finished, until CleanUp. GetProxyInfo can therefore
  // still read its result, and later passes of AllocatePorts do not start another.
  if (proxy_detector_) return;
  // Left out when not set, as the STUN measurement is.
  if (proxy_detection_host_.empty()) {
    LOG(LS_ERROR) << "No proxy detection host configured; skipping proxy "
                     "detection.";
    return;
  }
  proxy_detector_ = new vesk_base::AutoDetectProxy(user_agent_);
  proxy_detector_->set_server_url("https://" + proxy_detection_host_ + ":80/");
  proxy_detector_->SignalWorkDone.connect(this,
                                          &ConnectivityChecker::OnProxyDetect);
  proxy_detector_->Start();
}

void ConnectivityChecker::OnProxyDetect(vesk_base::SignalThread* thread) {
  if (thread != proxy_detector_) return;
  const vesk_base::ProxyInfo proxy = proxy_detector_->proxy();
  // With no proxy found, the direct measurements already cover the case. Otherwise a second round
  // starts; it does not start detection again, as the detector is still set.
  if (proxy.type != vesk_base::PROXY_TYPE_NONE) SetProxyInfo(proxy);
}

// May run several times, from a stop, the timeout and the destructor, so it leaves empty lists and
// a null detector behind. The measured entries are kept for the owner to read.
void ConnectivityChecker::CleanUp() {
  if (worker_) worker_->Clear(this, MSG_TIMEOUT);
  if (proxy_detector_) {
    // Disconnected before Release, as the detector may still be working and its signal must not
    // arrive after this.
    proxy_detector_->SignalWorkDone.disconnect(this);
    proxy_detector_->Release();
    proxy_detector_ = nullptr;
  }
  for (PortAllocatorSession* session : sessions_) delete session;
  sessions_.clear();
  for (Port* port : ports_) delete port;
  ports_.clear();
}

}  // namespace p2p
