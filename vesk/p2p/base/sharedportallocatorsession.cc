/*
 * Lets several proxy sessions use one real session. Signals from the real session fill the port
 * list and the done flag, and a proxy that registers afterwards has both replayed by messages
 * posted to the thread. Lifetime runs both ways: the object deletes itself when its last proxy is
 * destroyed, and deletes the remaining proxies when it goes first, so it must live on the heap.
 */
#include "vesk/p2p/base/sharedportallocatorsession.h"

#include <algorithm>

#include "vesk/p2p/base/proxyportallocatorsession.h"

namespace p2p {

namespace {
// Names the proxy session a catch-up message is for.
struct ProxySessionData : public vesk_base::MessageData {
  explicit ProxySessionData(ProxyPortAllocatorSession* p) : proxy(p) {}
  ProxyPortAllocatorSession* proxy;
};
}  // namespace

SharedPortAllocatorSession::SharedPortAllocatorSession(
    PortAllocatorSession* session)
    : session_(session), thread_(vesk_base::Thread::Current()) {
  session_->SignalPortReady.connect(this,
                                    &SharedPortAllocatorSession::OnPortReady);
  session_->SignalCandidatesAllocationDone.connect(
      this, &SharedPortAllocatorSession::OnCandidatesAllocationDone);
}

SharedPortAllocatorSession::~SharedPortAllocatorSession() {
  // Emptying the list and disconnecting first keeps these deletes from reaching
  // OnProxySessionDestroyed, which would delete this object a second time.
  std::vector<ProxyPortAllocatorSession*> proxies = std::move(proxies_);
  proxies_.clear();
  for (ProxyPortAllocatorSession* proxy : proxies) {
    proxy->SignalDestroyed.disconnect(this);
    delete proxy;
  }
  // Drops queued catch-up messages that would otherwise reach a dead handler.
  if (thread_) thread_->Clear(this);
  SignalDestroyed(this);
  // Released after the signal, so listeners can still use session().
  session_.reset();
}

// Compares pointers without following them, so a pointer to a deleted proxy may be passed.
bool SharedPortAllocatorSession::Registered(
    ProxyPortAllocatorSession* proxy) const {
  return std::find(proxies_.begin(), proxies_.end(), proxy) != proxies_.end();
}

void SharedPortAllocatorSession::RegisterProxySession(
    ProxyPortAllocatorSession* proxy) {
  proxies_.push_back(proxy);
  proxy->SignalDestroyed.connect(
      this, &SharedPortAllocatorSession::OnProxySessionDestroyed);
  proxy->set_impl(session_.get());
  // Ports are posted ahead of the done message, so that the proxy learns of them first.
  if (!ports_.empty())
    thread_->Post(this, MSG_SEND_ALLOCATED_PORTS, new ProxySessionData(proxy));
  if (allocation_done_)
    thread_->Post(this, MSG_SEND_ALLOCATION_DONE, new ProxySessionData(proxy));
}

void SharedPortAllocatorSession::OnMessage(vesk_base::Message* msg) {
  auto* data = static_cast<ProxySessionData*>(msg->data);
  ProxyPortAllocatorSession* proxy = data ? data->proxy : nullptr;
  delete msg->data;
  msg->data = nullptr;
  // A proxy destroyed while its catch-up was queued hears nothing.
  if (!proxy || !Registered(proxy)) return;
  if (msg->id == MSG_SEND_ALLOCATED_PORTS) {
    // Works on a copy, since a callback that destroys a port changes ports_.
    for (Port* port : std::vector<Port*>(ports_)) {
      proxy->OnPortReady(session_.get(), port);
      if (!port->candidates().empty())
        proxy->OnCandidatesReady(session_.get(), port->candidates());
    }
  } else if (msg->id == MSG_SEND_ALLOCATION_DONE) {
    proxy->OnCandidatesAllocationDone(session_.get());
  }
}

void SharedPortAllocatorSession::OnPortReady(PortAllocatorSession* /*session*/,
                                             Port* port) {
  ports_.push_back(port);
  port->SignalDestroyed.connect(this,
                                &SharedPortAllocatorSession::OnPortDestroyed);
}

void SharedPortAllocatorSession::OnCandidatesAllocationDone(
    PortAllocatorSession* /*session*/) {
  allocation_done_ = true;
}

void SharedPortAllocatorSession::OnPortDestroyed(Port* port) {
  // Keeps later catch-ups from handing out a dangling port.
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void SharedPortAllocatorSession::OnProxySessionDestroyed(
    PortAllocatorSession* proxy) {
  proxies_.erase(std::remove(proxies_.begin(), proxies_.end(), proxy),
                 proxies_.end());
  // Must stay the last statement, as no member may be touched after it.
  if (proxies_.empty()) delete this;
}

}  // namespace p2p
