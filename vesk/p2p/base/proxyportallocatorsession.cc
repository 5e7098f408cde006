#include "vesk/p2p/base/proxyportallocatorsession.h"

namespace p2p {

ProxyPortAllocatorSession::ProxyPortAllocatorSession(
    const std::string& content_name, int component, uint32_t flags)
    : PortAllocatorSession(content_name, component, "", "", flags) {}

ProxyPortAllocatorSession::~ProxyPortAllocatorSession() {
  for (auto& entry : proxy_ports_) delete entry.second;
  proxy_ports_.clear();
  SignalDestroyed(this);
}

void ProxyPortAllocatorSession::set_impl(PortAllocatorSession* session) {
  impl_ = session;
  impl_->SignalCandidatesReady.connect(
      this, &ProxyPortAllocatorSession::OnCandidatesReady);
  impl_->SignalPortReady.connect(this, &ProxyPortAllocatorSession::OnPortReady);
  impl_->SignalCandidatesAllocationDone.connect(
      this, &ProxyPortAllocatorSession::OnCandidatesAllocationDone);
}

void ProxyPortAllocatorSession::GetInitialPorts() {
  if (impl_ && !impl_->IsGettingPorts()) impl_->GetInitialPorts();
}

void ProxyPortAllocatorSession::StartGettingPorts() {
  if (impl_ && !impl_->IsGettingPorts()) impl_->StartGettingPorts();
}

void ProxyPortAllocatorSession::StopGettingPorts() {
  if (impl_ && impl_->IsGettingPorts()) impl_->StopGettingPorts();
}

bool ProxyPortAllocatorSession::IsGettingPorts() {
  return impl_ && impl_->IsGettingPorts();
}

uint32_t ProxyPortAllocatorSession::generation() {
  return impl_ ? impl_->generation() : 0;
}

void ProxyPortAllocatorSession::set_generation(uint32_t generation) {
  if (impl_) impl_->set_generation(generation);
}

void ProxyPortAllocatorSession::OnPortReady(PortAllocatorSession* /*session*/,
                                            Port* port) {
  // One proxy port per real port. A port can be reported twice, by the
  // real session's signal and by the posted list of known ports when it
  // became ready in between; a second proxy port would take the first one's
  // place in the table, which owns them, and the first would leak.
  if (proxy_ports_.count(port)) return;
  auto* proxy = new ProxyPort(port, username(), password());
  proxy->set_impl(port);
  proxy_ports_[port] = proxy;
  SignalPortReady(this, proxy);
}

void ProxyPortAllocatorSession::OnCandidatesReady(
    PortAllocatorSession* /*session*/,
    const std::vector<Candidate>& candidates) {
  std::vector<Candidate> ours = candidates;
  for (Candidate& c : ours) c.set_component(component());
  SignalCandidatesReady(this, ours);
}

void ProxyPortAllocatorSession::OnCandidatesAllocationDone(
    PortAllocatorSession* /*session*/) {
  SignalCandidatesAllocationDone(this);
}

}  // namespace p2p
