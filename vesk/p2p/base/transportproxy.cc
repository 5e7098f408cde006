/*
 * Owns one content's channel proxies, keyed by component, and binds them to channels of the shared
 * transport as negotiation proceeds. Connecting early creates the transport's channels without
 * binding; completing negotiation reuses those, or creates them, and binds each proxy. Both steps
 * are sent to the worker thread, where OnMessage dispatches them to the _w methods. A proxy
 * created later catches up with the state reached by then, and candidates from the transport are
 * passed on with this object as the sender.
 */
#include "vesk/p2p/base/transportproxy.h"

#include <utility>

#include "vesk/p2p/base/transportchannelimpl.h"

namespace p2p {

TransportProxy::TransportProxy(const std::string& session_id,
                               const std::string& content_name,
                               std::shared_ptr<Transport> transport)
    : session_id_(session_id),
      content_name_(content_name),
      transport_(std::move(transport)) {
  transport_->SignalCandidatesReady.connect(
      this, &TransportProxy::OnTransportCandidatesReady);
}

TransportProxy::~TransportProxy() {
  // A bound proxy's destructor calls into the transport, so the proxies go here in the body, while
  // transport_ still holds its reference.
  for (auto& [component, proxy] : channels_) {
    proxy->SignalDestroyed(proxy);
    delete proxy;
  }
  channels_.clear();
}

TransportChannelProxy* TransportProxy::CreateChannel(
    const std::string& channel_name, int component) {
  auto* proxy = new TransportChannelProxy(content_name_, channel_name,
                                          component);
  channels_[component] = proxy;
  // In STATE_INITIAL nothing is made on the transport; the later steps walk channels_ and pick
  // this proxy up.
  if (state_ == STATE_NEGOTIATED) {
    SetProxyImpl(component, proxy);
  } else if (state_ == STATE_CONNECTING) {
    GetOrCreateImpl(component);
  }
  return proxy;
}

TransportChannelProxy* TransportProxy::GetChannel(int component) const {
  auto it = channels_.find(component);
  return it == channels_.end() ? nullptr : it->second;
}

void TransportProxy::DestroyChannel(int component) {
  auto it = channels_.find(component);
  if (it == channels_.end()) return;
  TransportChannelProxy* proxy = it->second;
  // Bound first, so that deleting the proxy releases the transport's
  // channel even before negotiation.
  if (!negotiated()) SetProxyImpl(component, proxy);
  // Erased before the signal, so a slot that calls GetChannel for this component gets null.
  channels_.erase(it);
  proxy->SignalDestroyed(proxy);
  delete proxy;
}

// Binding a proxy hands it the transport's channel, to which it passes the
// options it kept (their sockets' options, set beside the worker's reads),
// and connects it to the signals that channel raises on the worker: the
// channels' map and state are the worker's as well.
void TransportProxy::ConnectChannelsEarly() {
  transport_->worker_thread()->Send(this, MSG_CONNECTEARLY);
}

void TransportProxy::CompleteNegotiation() {
  transport_->worker_thread()->Send(this, MSG_COMPLETENEGOTIATION);
}

void TransportProxy::OnMessage(vesk_base::Message* msg) {
  if (msg->id == MSG_CONNECTEARLY) {
    ConnectChannelsEarly_w();
  } else if (msg->id == MSG_COMPLETENEGOTIATION) {
    CompleteNegotiation_w();
  }
}

void TransportProxy::ConnectChannelsEarly_w() {
  // Once bound, there is nothing to connect early, and going on would move the state back to
  // STATE_CONNECTING.
  if (negotiated()) return;
  state_ = STATE_CONNECTING;
  for (auto& [component, proxy] : channels_) GetOrCreateImpl(component);
  transport_->ConnectChannels();
}

void TransportProxy::CompleteNegotiation_w() {
  if (negotiated()) return;
  state_ = STATE_NEGOTIATED;
  // Bound before ConnectChannels, so that signals raised by connecting already reach the proxies.
  for (auto& [component, proxy] : channels_) SetProxyImpl(component, proxy);
  transport_->ConnectChannels();
}

bool TransportProxy::GetChannelNameFromComponent(
    int component, std::string* channel_name) const {
  const TransportChannelProxy* proxy = GetChannel(component);
  if (!proxy) return false;
  *channel_name = proxy->name();
  return true;
}

bool TransportProxy::GetComponentFromChannelName(
    const std::string& channel_name, int* component) const {
  // The map is ordered by component, so if two proxies share a name the lowest number is returned.
  for (const auto& [number, proxy] : channels_) {
    if (proxy->name() == channel_name) {
      *component = number;
      return true;
    }
  }
  return false;
}

TransportChannelImpl* TransportProxy::GetOrCreateImpl(int component) {
  TransportChannelImpl* impl = transport_->GetChannel(component);
  if (!impl) {
    impl = transport_->CreateChannel(component);
    // Only a new channel is given this session's id; one already on the transport keeps its own.
    impl->set_session_id(session_id_);
  }
  return impl;
}

void TransportProxy::SetProxyImpl(int component,
                                  TransportChannelProxy* proxy) {
  proxy->SetImplementation(GetOrCreateImpl(component));
}

void TransportProxy::OnTransportCandidatesReady(
    Transport*, const std::vector<Candidate>& candidates) {
  SignalCandidatesReady(this, candidates);
}

}  // namespace p2p
