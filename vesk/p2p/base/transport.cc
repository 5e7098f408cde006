/*
 * Keeps a counted set of channels on the worker thread and reports their joint state on the
 * signalling thread. Public calls become messages to this object, and OnMessage runs them on the
 * receiving thread, through the _w functions on the worker and the _s functions on the signalling
 * thread. Channel signals are posted up, where states are worked out afresh over all channels. The
 * channel map and the gathered candidates are shared by both threads under crit_. Channels may be
 * created before ConnectChannels or after it, and connect_requested_ decides which path connects
 * them.
 */
#include "vesk/p2p/base/transport.h"

#include <utility>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace p2p {

Transport::Transport(vesk_base::Thread* signaling_thread,
                     vesk_base::Thread* worker_thread,
                     const std::string& content_name, const std::string& type,
                     PortAllocator* allocator)
    : signaling_thread_(signaling_thread),
      worker_thread_(worker_thread),
      content_name_(content_name),
      type_(type),
      allocator_(allocator) {}

Transport::~Transport() = default;

// The params can live on the stack because Send returns only after OnMessage has run on the
// worker, which leaves the new or existing channel in params.channel.
TransportChannelImpl* Transport::CreateChannel(int component) {
  ChannelParams params(component);
  worker_thread_->Send(this, MSG_CREATECHANNEL, &params);
  return params.channel;
}

void Transport::DestroyChannel(int component) {
  ChannelParams params(component);
  worker_thread_->Send(this, MSG_DESTROYCHANNEL, &params);
}

void Transport::DestroyAllChannels() {
  // The order matters: once the send returns no channel is left to post anything, so the two
  // clears can drop what is still queued, such as a remote candidate not yet delivered. destroyed_
  // then turns away later candidates until CreateChannel_w resets it.
  worker_thread_->Send(this, MSG_DESTROYALLCHANNELS, nullptr);
  worker_thread_->Clear(this);
  signaling_thread_->Clear(this);
  destroyed_ = true;
}

// Has to run from the concrete class's destructor, since DestroyTransportChannel is pure virtual
// here and its override is gone by the time ~Transport runs. It may be called on the worker
// itself, in which case the work is done directly.
void Transport::DestroyAllChannelsNow() {
  if (vesk_base::Thread::Current() == worker_thread_) {
    DestroyAllChannels_w();
  } else {
    worker_thread_->Send(this, MSG_DESTROYALLCHANNELS, nullptr);
  }
  worker_thread_->Clear(this);
  signaling_thread_->Clear(this);
  destroyed_ = true;
}

void Transport::ConnectChannels() {
  worker_thread_->Send(this, MSG_CONNECTCHANNELS, nullptr);
}

void Transport::ResetChannels() {
  worker_thread_->Post(this, MSG_RESETCHANNELS, nullptr);
}

void Transport::SetRole(TransportRole role) {
  // Stored before the send, because SetRole_w reads role_; channels created later take it from
  // there too.
  role_ = role;
  worker_thread_->Send(this, MSG_SETROLE, nullptr);
}

void Transport::OnSignalingReady() {
  if (destroyed_) return;
  worker_thread_->Post(this, MSG_ONSIGNALINGREADY, nullptr);
  OnTransportSignalingReady();
}

void Transport::OnRemoteCandidates(const std::vector<Candidate>& candidates) {
  for (const Candidate& c : candidates) OnRemoteCandidate(c);
}

void Transport::OnRemoteCandidate(const Candidate& candidate) {
  if (destroyed_) return;
  if (!GetChannel(candidate.component())) {
    LOG(LS_WARNING) << "Ignoring candidate for unknown component "
                    << candidate.component();
    return;
  }
  // A remote candidate is checked before the channel gets it: unchecked, a
  // peer could point our connectivity checks at any address and port, such
  // as a service below 1024 on our own private network.
  std::string error;
  if (!VerifyCandidate(candidate, &error)) {
    LOG(LS_WARNING) << "Ignoring remote candidate "
                    << candidate.address().ToString() << ": " << error;
    return;
  }
  // The params go on the heap because the post outlives this call; OnMessage takes ownership. The
  // channel found above may be destroyed meanwhile, so OnRemoteCandidate_w looks it up again.
  worker_thread_->Post(this, MSG_ONREMOTECANDIDATE,
                       new ChannelParams(candidate));
}

TransportChannelImpl* Transport::GetChannel(int component) {
  vesk_base::CritScope cs(&crit_);
  auto it = channels_.find(component);
  return it == channels_.end() ? nullptr : it->second.channel;
}

bool Transport::HasChannels() {
  vesk_base::CritScope cs(&crit_);
  return !channels_.empty();
}

bool Transport::VerifyCandidate(const Candidate& candidate,
                                std::string* error) {
  const vesk_base::SocketAddress& addr = candidate.address();
  const char* refusal = nullptr;
  if (addr.IsNil() || addr.IsAnyIP()) {
    refusal = "candidate has address of zero";
  } else if (addr.port() >= 1024) {
    return true;
  } else if (addr.port() != 80 && addr.port() != 443) {
    refusal = "candidate has port below 1024, but not 80 or 443";
  } else if (addr.IsPrivateIP()) {
    refusal = "candidate has port of 80 or 443 with private IP address";
  } else {
    return true;
  }
  if (error) *error = refusal;
  return false;
}

TransportChannelImpl* Transport::CreateChannel_w(int component) {
  TransportChannelImpl* channel;
  bool is_new = false;
  bool only_channel = false;
  {
    vesk_base::CritScope cs(&crit_);
    // Indexing inserts an empty entry for an unknown component, and its null channel marks it as
    // new.
    ChannelEntry& entry = channels_[component];
    if (!entry.channel) {
      entry.channel = CreateTransportChannel(component);
      is_new = true;
    }
    channel = entry.channel;
    ++entry.ref;
    destroyed_ = false;
    only_channel = channels_.size() == 1;

    if (is_new) {
      channel->SetRole(role_);
      channel->SetTiebreaker(tiebreaker_);
      channel->SignalReadableState.connect(this,
                                           &Transport::OnChannelReadableState);
      channel->SignalWritableState.connect(this,
                                           &Transport::OnChannelWritableState);
      channel->SignalRequestSignaling.connect(
          this, &Transport::OnChannelRequestSignaling);
      channel->SignalCandidateReady.connect(
          this, &Transport::OnChannelCandidateReady);
      channel->SignalRouteChange.connect(this,
                                         &Transport::OnChannelRouteChange);
      channel->SignalCandidatesAllocationDone.connect(
          this, &Transport::OnChannelCandidatesAllocationDone);
      channel->SignalRoleConflict.connect(this,
                                          &Transport::OnChannelRoleConflict);
      // ConnectChannels_w returns early once connecting was requested, so a later channel has to
      // be connected here. SignalConnecting is posted just for a channel that stands alone in the
      // map: a third one beside two others adds no signal.
      if (connect_requested_) {
        channel->Connect();
        if (only_channel) {
          signaling_thread_->Post(this, MSG_CONNECTING, nullptr);
        }
      }
    }
  }
  return channel;
}

void Transport::DestroyChannel_w(int component) {
  TransportChannelImpl* removed = nullptr;
  bool none_left = false;
  {
    vesk_base::CritScope cs(&crit_);
    auto it = channels_.find(component);
    if (it == channels_.end()) return;
    if (--it->second.ref == 0) {
      removed = it->second.channel;
      channels_.erase(it);
    }
    none_left = channels_.empty();
  }
  // The same message is also posted when the last channel goes, so a listener of SignalConnecting
  // cannot assume that channels exist.
  if (connect_requested_ && none_left) {
    signaling_thread_->Post(this, MSG_CONNECTING, nullptr);
  }
  if (removed) {
    // The removed channel can have been the only one not writable.
    signaling_thread_->Post(this, MSG_WRITESTATE, nullptr);
    // Done after the entry is erased and the lock released, so GetChannel can no longer hand out a
    // channel that is being deleted.
    DestroyTransportChannel(removed);
  }
}

void Transport::DestroyAllChannels_w() {
  // Every channel goes, also one still counted by more than one user, where
  // only those whose count falls to zero would be deleted: once the map is
  // cleared nothing could reach the others again, and they would leak.
  std::map<int, ChannelEntry> old;
  {
    vesk_base::CritScope cs(&crit_);
    old.swap(channels_);
  }
  for (auto& [component, entry] : old) DestroyTransportChannel(entry.channel);
}

void Transport::ConnectChannels_w() {
  vesk_base::CritScope cs(&crit_);
  // Without channels the request is not recorded, so a later call can still connect; once it is
  // recorded, repeated calls do nothing.
  if (connect_requested_ || channels_.empty()) return;
  connect_requested_ = true;
  signaling_thread_->Post(this, MSG_CANDIDATEREADY, nullptr);
  if (!local_description_.ice_ufrag.empty() &&
      !local_description_.ice_pwd.empty()) {
    for (auto& [component, entry] : channels_) {
      entry.channel->SetIceUfrag(local_description_.ice_ufrag);
      entry.channel->SetIcePwd(local_description_.ice_pwd);
    }
  } else {
    LOG(LS_WARNING) << "Transport::ConnectChannels_w: The ice_ufrag and the "
                    << "ice_pwd were not ready.";
  }
  for (auto& [component, entry] : channels_) entry.channel->Connect();
  if (!channels_.empty()) {
    signaling_thread_->Post(this, MSG_CONNECTING, nullptr);
  }
}

void Transport::ResetChannels_w() {
  // Lets the next ConnectChannels take effect again; until then new candidates are only gathered.
  connect_requested_ = false;
  vesk_base::CritScope cs(&crit_);
  ready_candidates_.clear();
  for (auto& [component, entry] : channels_) entry.channel->Reset();
}

void Transport::OnSignalingReady_w() {
  vesk_base::CritScope cs(&crit_);
  for (auto& [component, entry] : channels_) entry.channel->OnSignalingReady();
}

void Transport::OnRemoteCandidate_w(const Candidate& candidate) {
  TransportChannelImpl* channel = GetChannel(candidate.component());
  if (channel) channel->OnCandidate(candidate);
}

void Transport::SetRole_w() {
  vesk_base::CritScope cs(&crit_);
  for (auto& [component, entry] : channels_) entry.channel->SetRole(role_);
}

void Transport::OnChannelReadableState(TransportChannel* /*channel*/) {
  signaling_thread_->Post(this, MSG_READSTATE, nullptr);
}

void Transport::OnChannelWritableState(TransportChannel* /*channel*/) {
  signaling_thread_->Post(this, MSG_WRITESTATE, nullptr);
}

void Transport::OnChannelRequestSignaling(TransportChannelImpl* channel) {
  // The component number is sent rather than the pointer, as the channel may be gone when the
  // message is handled.
  signaling_thread_->Post(this, MSG_REQUESTSIGNALING,
                          new ChannelParams(channel->component()));
}

void Transport::OnChannelCandidateReady(TransportChannelImpl* /*channel*/,
                                        const Candidate& candidate) {
  vesk_base::CritScope cs(&crit_);
  ready_candidates_.push_back(candidate);
  // Before connecting they gather; the connect posts one message for all.
  if (connect_requested_) {
    signaling_thread_->Post(this, MSG_CANDIDATEREADY, nullptr);
  }
}

void Transport::OnChannelRouteChange(TransportChannel* channel,
                                     const Candidate& remote) {
  signaling_thread_->Post(
      this, MSG_ROUTECHANGE,
      new ChannelParams(static_cast<TransportChannelImpl*>(channel), remote));
}

void Transport::OnChannelCandidatesAllocationDone(
    TransportChannelImpl* channel) {
  vesk_base::CritScope cs(&crit_);
  auto it = channels_.find(channel->component());
  if (it == channels_.end()) return;
  // With channels 1 and 2, the first to finish finds the other's flag unset and returns; the
  // second finds both set and posts.
  it->second.candidates_allocated = true;
  for (auto& [component, entry] : channels_) {
    if (!entry.candidates_allocated) return;
  }
  signaling_thread_->Post(this, MSG_CANDIDATEALLOCATIONCOMPLETE, nullptr);
}

void Transport::OnChannelRoleConflict(TransportChannelImpl* /*channel*/) {
  signaling_thread_->Post(this, MSG_ROLECONFLICT, nullptr);
}

void Transport::OnChannelCandidatesReady_s() {
  std::vector<Candidate> candidates;
  {
    // Swapped out under the lock but signalled without it, so a handler may call back into the
    // transport. Each candidate is delivered once, even if several messages were posted.
    vesk_base::CritScope cs(&crit_);
    candidates.swap(ready_candidates_);
  }
  if (!candidates.empty()) SignalCandidatesReady(this, candidates);
}

TransportState Transport::GetTransportState_s(bool read) {
  vesk_base::CritScope cs(&crit_);
  bool any = false;
  // Starting from a non-empty map keeps an empty transport at NONE; with true at the start it
  // would end as ALL. One flagged channel of two gives any true and all false, so SOME.
  bool all = !channels_.empty();
  for (auto& [component, entry] : channels_) {
    const bool flag =
        read ? entry.channel->readable() : entry.channel->writable();
    any = any || flag;
    all = all && flag;
  }
  if (all) return TRANSPORT_STATE_ALL;
  return any ? TRANSPORT_STATE_SOME : TRANSPORT_STATE_NONE;
}

void Transport::OnMessage(vesk_base::Message* msg) {
  // Only posted messages hand their params to owned, which deletes them on return. The params of a
  // send sit on the sender's stack and must not be deleted.
  std::unique_ptr<ChannelParams> owned;
  ChannelParams* params = static_cast<ChannelParams*>(msg->data);
  switch (msg->id) {
    case MSG_CREATECHANNEL:
      params->channel = CreateChannel_w(params->component);
      break;
    case MSG_DESTROYCHANNEL:
      DestroyChannel_w(params->component);
      break;
    case MSG_DESTROYALLCHANNELS:
      DestroyAllChannels_w();
      break;
    case MSG_CONNECTCHANNELS:
      ConnectChannels_w();
      break;
    case MSG_RESETCHANNELS:
      ResetChannels_w();
      break;
    case MSG_ONSIGNALINGREADY:
      OnSignalingReady_w();
      break;
    case MSG_ONREMOTECANDIDATE:
      owned.reset(params);
      OnRemoteCandidate_w(*params->candidate);
      break;
    case MSG_READSTATE:
    case MSG_WRITESTATE: {
      const bool read = msg->id == MSG_READSTATE;
      const TransportState state = GetTransportState_s(read);
      TransportState& current = read ? readable_ : writable_;
      if (state != current) {
        // Stored before the signal, so a handler that asks readable() or writable() sees the new
        // state. An unchanged state raises no signal.
        current = state;
        if (read) {
          SignalReadableState(this);
        } else {
          SignalWritableState(this);
        }
      }
      break;
    }
    case MSG_REQUESTSIGNALING: {
      owned.reset(params);
      {
        vesk_base::CritScope cs(&crit_);
        auto it = channels_.find(params->component);
        // The component must report allocation done again before SignalCandidatesAllocationDone
        // can next be posted.
        if (it != channels_.end()) it->second.candidates_allocated = false;
      }
      SignalRequestSignaling(this);
      break;
    }
    case MSG_CANDIDATEREADY:
      OnChannelCandidatesReady_s();
      break;
    case MSG_ROUTECHANGE:
      owned.reset(params);
      // The component comes from the copied candidate; params->channel is not touched, since that
      // channel may be deleted by now.
      SignalRouteChange(this, params->candidate->component(),
                        *params->candidate);
      break;
    case MSG_CONNECTING:
      SignalConnecting(this);
      break;
    case MSG_CANDIDATEALLOCATIONCOMPLETE:
      SignalCandidatesAllocationDone(this);
      break;
    case MSG_ROLECONFLICT:
      SignalRoleConflict();
      break;
    case MSG_SETROLE:
      SetRole_w();
      break;
    default:
      break;
  }
}

}  // namespace p2p
