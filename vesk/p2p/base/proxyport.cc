/*
 * Forwards port operations to the real port in impl_ and passes that port's signals on with the
 * proxy as sender. The constructor only copies the real port's properties into the base class, so
 * set_impl must follow before calls get through. When the real port is destroyed impl_ becomes
 * null, and from then on calls do nothing or return a neutral or failure value.
 */
#include "vesk/p2p/base/proxyport.h"

namespace p2p {

// |real| is read here but not kept, so it must be valid during the call; impl_ is still null
// afterwards.
ProxyPort::ProxyPort(Port* real, const std::string& username,
                     const std::string& password)
    : Port(real->thread(), real->type(), real->socket_factory(),
           real->Network(), real->ip(), real->min_port(), real->max_port(),
           username, password) {}

ProxyPort::~ProxyPort() = default;

void ProxyPort::set_impl(Port* real) {
  impl_ = real;
  // Null is a valid argument, but it has no signals to connect to.
  if (!impl_) return;
  impl_->SignalUnknownAddress.connect(this, &ProxyPort::OnUnknownAddress);
  impl_->SignalDestroyed.connect(this, &ProxyPort::OnRealDestroyed);
}

void ProxyPort::OnUnknownAddress(Port* /*port*/,
                                 const vesk_base::SocketAddress& addr,
                                 IceMessage* msg,
                                 const std::string& remote_ufrag,
                                 bool /*proxied*/) {
  // Listeners get this proxy in place of the real port, and true as the last argument marks the
  // report as proxied.
  SignalUnknownAddress(this, addr, msg, remote_ufrag, true);
}

void ProxyPort::OnRealDestroyed(Port* /*port*/) {
  // Cleared before the signal, so that a handler calling back into this proxy gets the fallback
  // values and does not reach a port that is being destroyed.
  impl_ = nullptr;
  SignalDestroyed(this);
}

uint32_t ProxyPort::preference() const {
  return impl_ ? impl_->preference() : 0;
}
void ProxyPort::SetRole(TransportRole role) {
  if (impl_) impl_->SetRole(role);
}
TransportRole ProxyPort::Role() const {
  return impl_ ? impl_->Role() : ROLE_UNKNOWN;
}
void ProxyPort::SetTiebreaker(uint64_t tiebreaker) {
  if (impl_) impl_->SetTiebreaker(tiebreaker);
}
uint64_t ProxyPort::Tiebreaker() const {
  return impl_ ? impl_->Tiebreaker() : 0;
}
// Null once the real port has gone, although the base class was given a network at construction;
// callers have to check.
vesk_base::Network* ProxyPort::Network() const {
  return impl_ ? impl_->Network() : nullptr;
}
void ProxyPort::PrepareAddress() {
  if (impl_) impl_->PrepareAddress();
}
Connection* ProxyPort::GetConnection(const vesk_base::SocketAddress& remote) {
  return impl_ ? impl_->GetConnection(remote) : nullptr;
}
Connection* ProxyPort::CreateConnection(const Candidate& remote,
                                        CandidateOrigin origin) {
  // Null stands both for a missing real port and for whatever the real port itself declines.
  return impl_ ? impl_->CreateConnection(remote, origin) : nullptr;
}
int ProxyPort::SendTo(const void* data, size_t size,
                      const vesk_base::SocketAddress& addr, bool payload) {
  // With no real port the send fails with -1, yet GetError then returns 0, so the error code alone
  // does not show the failure.
  return impl_ ? impl_->SendTo(data, size, addr, payload) : -1;
}
void ProxyPort::SendBindingResponse(const StunMessage* request,
                                    const vesk_base::SocketAddress& addr) {
  if (impl_) impl_->SendBindingResponse(request, addr);
}
void ProxyPort::SendBindingErrorResponse(const StunMessage* request,
                                         const vesk_base::SocketAddress& addr,
                                         int error_code,
                                         const std::string& reason) {
  if (impl_) impl_->SendBindingErrorResponse(request, addr, error_code, reason);
}
int ProxyPort::SetOption(vesk_base::Socket::Option opt, int value) {
  return impl_ ? impl_->SetOption(opt, value) : -1;
}
int ProxyPort::GetError() { return impl_ ? impl_->GetError() : 0; }
void ProxyPort::SetIceProtocolType(IceProtocolType protocol) {
  if (impl_) impl_->SetIceProtocolType(protocol);
}
IceProtocolType ProxyPort::IceProtocol() const {
  // Without a real port the answer is the legacy protocol, whatever was set before.
  return impl_ ? impl_->IceProtocol() : ICEPROTO_LEGACY;
}

}  // namespace p2p
