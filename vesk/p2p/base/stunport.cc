/*
 * Finds the public address of a local UDP socket through a chain of STUN binding requests, in
 * which the outcome of one request queues the next. PrepareAddress starts the chain, after a
 * lookup when the server is given by name. The request manager sends through OnSendPacket and gets
 * the server's packets from HandleIncomingPacket. The request's handlers then report to the port,
 * through OnMappedAddress or SignalAddressError, and ask for the next request.
 */
#include "vesk/p2p/base/stunport.h"

#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptime.h"

namespace p2p {

using vesk_base::AsyncPacketSocket;
using vesk_base::SocketAddress;

// --- StunBindingRequest ----------------------------------------------------

StunBindingRequest::StunBindingRequest(StunPort* port, bool keep_alive,
                                       const SocketAddress& addr,
                                       uint32_t start_time)
    : port_(port),
      keep_alive_(keep_alive),
      server_addr_(addr),
      start_time_(start_time) {}

void StunBindingRequest::Prepare(StunMessage* request) {
  request->SetType(STUN_BINDING_REQUEST);
}

// Age runs from construction, so the delay before sending counts too. A keep-alive built at 0 and
// sent at 10000 ms that times out 9500 ms later is 19500 ms old, still within the 50000.
bool StunBindingRequest::WithinRetryWindow() const {
  return vesk_base::TimeDiff(P2PTime(), start_time_) <=
         StunPort::kRetryTimeoutMs;
}

void StunBindingRequest::OnResponse(StunMessage* response) {
  const StunAddressAttribute* addr = response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
  if (!addr) {
    LOG(LS_ERROR) << "Binding response missing mapped address.";
  } else if (addr->family() != STUN_ADDRESS_IPV4 &&
             addr->family() != STUN_ADDRESS_IPV6) {
    LOG(LS_ERROR) << "Binding address has bad family";
  } else {
    port_->OnMappedAddress(SocketAddress(addr->ipaddr(), addr->port()));
  }
  // Also runs after an answer without a usable address, since the exchange itself keeps the NAT
  // binding open. Success has no age limit, unlike the two failure paths.
  if (keep_alive_) port_->SendBindingRequest(StunPort::kKeepAliveDelayMs);
}

void StunBindingRequest::OnErrorResponse(StunMessage* response) {
  const StunErrorCodeAttribute* attr = response->GetErrorCode();
  if (!attr) {
    LOG(LS_ERROR) << "Bad allocate response error code";
  } else {
    LOG(LS_ERROR) << "Binding error response:"
                  << " class=" << attr->eclass()
                  << " number=" << attr->number() << " reason='"
                  << attr->reason() << "'";
  }
  port_->SignalAddressError(port_);
  if (keep_alive_ && WithinRetryWindow())
    port_->SendBindingRequest(StunPort::kKeepAliveDelayMs);
}

void StunBindingRequest::OnTimeout() {
  LOG(LS_ERROR) << "Binding request timed out from "
                << port_->socket()->GetLocalAddress().ToString() << " ("
                << (port_->Network() ? port_->Network()->name() : "") << ")";
  port_->SignalAddressError(port_);
  // The time-out has already spaced the attempts, so a short delay will do: a request sent at 0
  // that times out at 9500 ms is followed by one at 9550.
  if (keep_alive_ && WithinRetryWindow())
    port_->SendBindingRequest(StunPort::kRetryDelayMs);
}

// --- StunPort --------------------------------------------------------------

StunPort* StunPort::Create(vesk_base::Thread* thread,
                           vesk_base::PacketSocketFactory* factory,
                           vesk_base::Network* network,
                           const vesk_base::IPAddress& ip, int min_port,
                           int max_port, const std::string& username,
                           const std::string& password,
                           const SocketAddress& server_addr) {
  auto* port = new StunPort(thread, factory, network, ip, min_port, max_port,
                            username, password, server_addr);
  // A port whose Init fails is deleted here and the caller gets null; otherwise the caller owns
  // the port.
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

StunPort::StunPort(vesk_base::Thread* thread,
                   vesk_base::PacketSocketFactory* factory,
                   vesk_base::Network* network, const vesk_base::IPAddress& ip,
                   int min_port, int max_port, const std::string& username,
                   const std::string& password,
                   const SocketAddress& server_addr)
    : UDPPort(thread, kStunPortType, factory, network, ip, min_port, max_port,
              username, password),
      server_addr_(server_addr),
      requests_(thread) {
  requests_.SignalSendPacket.connect(this, &StunPort::OnSendPacket);
}

StunPort::~StunPort() {
  if (resolver_) {
    // Disconnects first, so that a lookup still running cannot call OnResolveResult on a port that
    // is gone.
    resolver_->SignalWorkDone.disconnect(this);
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
}

void StunPort::PrepareAddress() {
  // The lookup comes first because a host name has no address family to compare until it is
  // resolved.
  if (server_addr_.IsUnresolvedIP()) {
    ResolveStunAddress();
    return;
  }
  if (server_addr_.family() != ip().family()) {
    // This port can never reach that server. Doing nothing here, the port
    // would neither become ready nor fail, and the allocator would wait on
    // it for good; the error lets it go on.
    LOG(LS_WARNING) << LogPrefix() << "STUN server "
                    << server_addr_.ToString()
                    << " has another address family; no binding request.";
    SignalAddressError(this);
    return;
  }
  // With a socket not yet bound nothing is sent now; OnLocalAddressReady runs this method again.
  if (socket()->GetState() == AsyncPacketSocket::STATE_BOUND)
    SendBindingRequest(0);
}

// Each link of the chain is a new request object with its own start time, so the retry window
// starts afresh and a dead server is asked for as long as the port lives.
void StunPort::SendBindingRequest(int delay) {
  requests_.SendDelayed(
      new StunBindingRequest(this, true, server_addr_, P2PTime()), delay);
}

void StunPort::OnMappedAddress(const SocketAddress& mapped) {
  // One "stun" candidate, replaced when the mapping changes. Appending one
  // for every answer, as a keep-alive does every 10 s, would grow the
  // candidate list for as long as the port lives.
  if (!candidates().empty() && candidates()[0].address() == mapped) return;
  ClearCandidates();
  AddAddress(mapped, socket()->GetLocalAddress(), kUdpProtocolName, true);
}

void StunPort::ResolveStunAddress() {
  // resolver_ stays set until the destructor, so further calls to PrepareAddress do not start a
  // second lookup.
  if (resolver_) return;
  resolver_ = new vesk_base::AsyncResolver();
  resolver_->SignalWorkDone.connect(this, &StunPort::OnResolveResult);
  resolver_->set_address(server_addr_);
  resolver_->Start();
}

void StunPort::OnResolveResult(vesk_base::SignalThread* thread) {
  if (thread != resolver_) return;
  if (resolver_->error() != 0) {
    LOG(LS_WARNING) << LogPrefix()
                    << "StunPort: stun host lookup received error "
                    << resolver_->error();
    SignalAddressError(this);
  }
  server_addr_ = resolver_->address();
  PrepareAddress();
}

void StunPort::OnLocalAddressReady(AsyncPacketSocket* /*socket*/,
                                   const SocketAddress& /*address*/) {
  PrepareAddress();
}

bool StunPort::HandleIncomingPacket(const char* data, size_t size,
                                    const SocketAddress& remote_addr) {
  // Returning false leaves packets from other addresses to the caller. One from the server counts
  // as handled even if it matches no pending request.
  if (!(remote_addr == server_addr_)) return false;
  requests_.CheckResponse(data, size);
  return true;
}

void StunPort::OnSendPacket(const void* data, size_t size, StunRequest* req) {
  // The cast holds because SendBindingRequest queues nothing but StunBindingRequest objects; a
  // request of another type put in through requests() would break it.
  auto* request = static_cast<StunBindingRequest*>(req);
  if (socket()->SendTo(data, size, request->server_addr()) < 0)
    LOG_ERR_EX(LS_ERROR, socket()->GetError()) << "sendto";
}

}  // namespace p2p
