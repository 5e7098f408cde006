/*
 * Keeps a session's state, last error and local description, and owns one transport proxy per
 * content name. Asking for a channel creates the proxy on demand, and its transport's signals are
 * wired back to the handlers here, which combine them across all proxies. A state change is
 * announced twice: at once through SignalState, then through a message posted to the signaling
 * thread, where OnMessage moves an accepted session on to in progress.
 */
#include "vesk/p2p/base/basesession.h"

#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/dtlstransport.h"
#include "vesk/p2p/base/p2ptransport.h"
#include "vesk/p2p/base/port.h"

namespace p2p {

std::string BaseSession::StateToString(int state) {
  switch (state) {
    case STATE_INIT: return "STATE_INIT";
    case STATE_SENTINITIATE: return "STATE_SENTINITIATE";
    case STATE_RECEIVEDINITIATE: return "STATE_RECEIVEDINITIATE";
    case STATE_SENTACCEPT: return "STATE_SENTACCEPT";
    case STATE_RECEIVEDACCEPT: return "STATE_RECEIVEDACCEPT";
    case STATE_SENTMODIFY: return "STATE_SENTMODIFY";
    case STATE_RECEIVEDMODIFY: return "STATE_RECEIVEDMODIFY";
    case STATE_SENTREJECT: return "STATE_SENTREJECT";
    case STATE_RECEIVEDREJECT: return "STATE_RECEIVEDREJECT";
    case STATE_SENTREDIRECT: return "STATE_SENTREDIRECT";
    case STATE_SENTTERMINATE: return "STATE_SENTTERMINATE";
    case STATE_RECEIVEDTERMINATE: return "STATE_RECEIVEDTERMINATE";
    case STATE_INPROGRESS: return "STATE_INPROGRESS";
    case STATE_DEINIT: return "STATE_DEINIT";
    // A value without a case still logs as something readable, the prefix followed by its number.
    default: return "STATE_" + std::to_string(state);
  }
}

// The tiebreaker is drawn once per session, so each transport created later gets the same one.
BaseSession::BaseSession(vesk_base::Thread* signaling_thread,
                         vesk_base::Thread* worker_thread,
                         PortAllocator* port_allocator, const std::string& sid,
                         const std::string& content_type, bool initiator)
    : signaling_thread_(signaling_thread),
      worker_thread_(worker_thread),
      port_allocator_(port_allocator),
      sid_(sid),
      content_type_(content_type),
      transport_type_(kNsP2pTransport),
      initiator_(initiator),
      ice_tiebreaker_(vesk_base::CreateRandomId64()) {}

// The state is set directly instead of through SetState, which would also post a message to an
// object that is going away. Listeners are told while the proxies and descriptions still exist,
// but any derived part of the session is already destroyed, so they may use it only as a
// BaseSession.
BaseSession::~BaseSession() {
  LogState(state_, STATE_DEINIT);
  state_ = STATE_DEINIT;
  SignalState(this, state_);
  for (auto& [name, proxy] : transports_) delete proxy;
  transports_.clear();
  remote_description_.reset();
  local_description_.reset();
}

void BaseSession::LogState(int old_state, int new_state) const {
  LOG(LS_INFO) << "Session:" << sid_ << " Old state:"
               << StateToString(old_state)
               << " New state:" << StateToString(new_state)
               << " Type:" << content_type_ << " Transport:"
               << transport_type_;
}

// state_ is updated before the signal, so a listener that reads it sees the new state. Setting the
// current state again does nothing: no log line, signal or message.
void BaseSession::SetState(int state) {
  if (state == state_) return;
  LogState(state_, state);
  state_ = state;
  SignalState(this, state_);
  signaling_thread_->Post(this, MSG_STATE);
}

// Only a change is signalled, so the same error reported twice in a row reaches listeners once.
void BaseSession::SetError(int error) {
  if (error == error_) return;
  error_ = error;
  SignalError(this, error);
}

// Unlike GetChannel and DestroyChannel, which leave an unknown content name alone, this creates
// the missing transport proxy.
TransportChannelProxy* BaseSession::CreateChannel(
    const std::string& content_name, const std::string& channel_name,
    int component) {
  return GetOrCreateTransportProxy(content_name)
      ->CreateChannel(channel_name, component);
}

TransportChannelProxy* BaseSession::GetChannel(const std::string& content_name,
                                               int component) {
  TransportProxy* proxy = GetTransportProxy(content_name);
  return proxy ? proxy->GetChannel(component) : nullptr;
}

void BaseSession::DestroyChannel(const std::string& content_name,
                                 int component) {
  TransportProxy* proxy = GetTransportProxy(content_name);
  if (proxy) proxy->DestroyChannel(component);
}

// The caller takes ownership; GetOrCreateTransportProxy puts the result straight into a
// shared_ptr.
Transport* BaseSession::CreateTransport(const std::string& content_name) {
  return new DtlsTransport(signaling_thread_, worker_thread_, content_name,
                           port_allocator_);
}

TransportProxy* BaseSession::GetTransportProxy(
    const std::string& content_name) {
  auto it = transports_.find(content_name);
  return it == transports_.end() ? nullptr : it->second;
}

TransportProxy* BaseSession::GetOrCreateTransportProxy(
    const std::string& content_name) {
  if (TransportProxy* proxy = GetTransportProxy(content_name)) return proxy;

  std::shared_ptr<Transport> transport(CreateTransport(content_name));
  // The initiating side takes the ICE controlling role and the other side the controlled one, so
  // the two ends start out with opposite roles.
  transport->SetRole(initiator_ ? ROLE_CONTROLLING : ROLE_CONTROLLED);
  transport->SetTiebreaker(ice_tiebreaker_);
  transport->SignalConnecting.connect(this,
                                      &BaseSession::OnTransportConnecting);
  transport->SignalWritableState.connect(this,
                                         &BaseSession::OnTransportWritable);
  transport->SignalRequestSignaling.connect(
      this, &BaseSession::OnTransportRequestSignaling);
  transport->SignalTransportError.connect(this,
                                          &BaseSession::OnTransportError);
  transport->SignalRouteChange.connect(this,
                                       &BaseSession::OnTransportRouteChange);
  transport->SignalCandidatesAllocationDone.connect(
      this, &BaseSession::OnTransportCandidatesAllocationDone);
  transport->SignalRoleConflict.connect(this, &BaseSession::OnRoleConflict);

  auto* proxy = new TransportProxy(sid_, content_name, transport);
  TransportDescription description;
  // There may be no local description yet, or none for this content; the transport then simply
  // starts without one.
  if (GetLocalTransportDescription(content_name, &description)) {
    transport->set_local_description(description);
  }
  proxy->SignalCandidatesReady.connect(
      this, &BaseSession::OnTransportProxyCandidatesReady);
  transports_[content_name] = proxy;
  return proxy;
}

// Deletes the proxy as well as its map entry, so pointers obtained earlier from GetTransportProxy
// dangle afterwards. An unknown name is ignored.
void BaseSession::DestroyTransportProxy(const std::string& content_name) {
  auto it = transports_.find(content_name);
  if (it == transports_.end()) return;
  delete it->second;
  transports_.erase(it);
}

void BaseSession::ConnectAllChannelsEarly() {
  for (auto& [name, proxy] : transports_) proxy->ConnectChannelsEarly();
}

// On failure the output is left untouched, since it is written only after the lookup has
// succeeded.
bool BaseSession::GetLocalTransportDescription(
    const std::string& content_name, TransportDescription* description) const {
  TransportInfo info;
  if (!description || !GetTransportInfoFromDescription(content_name, &info)) {
    return false;
  }
  *description = info.description;
  return true;
}

bool BaseSession::GetTransportInfoFromDescription(
    const std::string& content_name, TransportInfo* info) const {
  if (!local_description_ || !info) return false;
  const TransportInfo* found =
      local_description_->GetTransportInfoByName(content_name);
  if (!found) return false;
  *info = *found;
  return true;
}

void BaseSession::OnTransportCandidatesAllocationDone(Transport* transport) {
  bool all_allocated = true;
  for (auto& [name, proxy] : transports_) {
    // Marked before the flag is folded in, so the transport that has just finished counts. With
    // two proxies on separate transports, the first signal leaves all_allocated false and the
    // second makes it true.
    if (proxy->impl() == transport) proxy->set_candidates_allocated(true);
    all_allocated = all_allocated && proxy->candidates_allocated();
  }
  if (all_allocated) OnCandidatesAllocationDone();
}

// The new role is worked out from initiator_, not from the current role, so all transports end up
// on the same side. role_switched_ lets this happen once; a further conflict is only logged, which
// keeps the roles from flipping back and forth.
void BaseSession::OnRoleConflict() {
  if (role_switched_) {
    LOG(LS_WARNING) << "Repeat of role conflict signal from Transport.";
    return;
  }
  role_switched_ = true;
  for (auto& [name, proxy] : transports_) {
    proxy->impl()->SetRole(initiator_ ? ROLE_CONTROLLED : ROLE_CONTROLLING);
  }
}

void BaseSession::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_TIMEOUT:
      SetError(ERROR_TIME);
      break;
    case MSG_STATE:
      // The message carries no state, so the one current at delivery decides: a session that was
      // terminated after being accepted stays terminated. The SetState call here posts another
      // MSG_STATE, which finds STATE_INPROGRESS and ends the chain.
      if (state_ == STATE_SENTACCEPT || state_ == STATE_RECEIVEDACCEPT) {
        SetState(STATE_INPROGRESS);
      }
      break;
    default:
      break;
  }
}

}  // namespace p2p
