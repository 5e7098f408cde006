// The transport channels of one content, one per component, between the
// signalling thread (where the session calls and hears the transport) and the
// worker thread (where the channels live). Work crosses only as messages:
// synchronous sends down, posts up, so every signal fires on the signalling
// thread.

#ifndef VESK_P2P_BASE_TRANSPORT_H_
#define VESK_P2P_BASE_TRANSPORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/port.h"
#include "vesk/p2p/base/transportchannelimpl.h"
#include "vesk/p2p/base/transportinfo.h"

namespace vesk_base {
class Thread;
}  // namespace vesk_base

namespace p2p {

class PortAllocator;

enum TransportState {
  TRANSPORT_STATE_NONE = 0,
  TRANSPORT_STATE_SOME = 1,
  TRANSPORT_STATE_ALL = 2,
};

// The payload of the transport's messages.
struct ChannelParams : public vesk_base::MessageData {
  explicit ChannelParams(int component) : component(component) {}
  explicit ChannelParams(const Candidate& c)
      : candidate(std::make_unique<Candidate>(c)) {}
  ChannelParams(TransportChannelImpl* channel, const Candidate& c)
      : channel(channel), candidate(std::make_unique<Candidate>(c)) {}

  std::string name;
  int component = 0;
  TransportChannelImpl* channel = nullptr;
  std::unique_ptr<Candidate> candidate;
};

class Transport : public vesk_base::MessageHandler, public sig::has_slots<> {
 public:
  Transport(vesk_base::Thread* signaling_thread,
            vesk_base::Thread* worker_thread, const std::string& content_name,
            const std::string& type, PortAllocator* allocator);
  ~Transport() override;

  vesk_base::Thread* signaling_thread() const { return signaling_thread_; }
  vesk_base::Thread* worker_thread() const { return worker_thread_; }
  const std::string& content_name() const { return content_name_; }
  const std::string& type() const { return type_; }
  PortAllocator* port_allocator() const { return allocator_; }
  bool destroyed() const { return destroyed_; }
  TransportState readable() const { return readable_; }
  TransportState writable() const { return writable_; }
  bool connect_requested() const { return connect_requested_; }
  TransportRole role() const { return role_; }
  uint64_t tiebreaker() const { return tiebreaker_; }
  void SetTiebreaker(uint64_t tiebreaker) { tiebreaker_ = tiebreaker; }
  const TransportDescription& local_description() const {
    return local_description_;
  }
  void set_local_description(const TransportDescription& d) {
    local_description_ = d;
  }

  // Signalling thread. A second call for a component returns the same
  // channel, which then needs two DestroyChannel calls.
  TransportChannelImpl* CreateChannel(int component);
  void DestroyChannel(int component);
  void DestroyAllChannels();
  void ConnectChannels();
  // Asks the worker to forget the candidates and reset every channel.
  void ResetChannels();
  void SetRole(TransportRole role);
  void OnSignalingReady();
  void OnRemoteCandidates(const std::vector<Candidate>& candidates);
  // Checked with VerifyCandidate; a refused one is logged and dropped.
  void OnRemoteCandidate(const Candidate& candidate);
  // Any thread.
  TransportChannelImpl* GetChannel(int component);
  bool HasChannels();

  // Refuses candidates that would aim checks at an unspecified address or at
  // a low port other than web ports of a public address.
  virtual bool VerifyCandidate(const Candidate& candidate, std::string* error);

  sig::signal1<Transport*> SignalReadableState;
  sig::signal1<Transport*> SignalWritableState;
  sig::signal1<Transport*> SignalConnecting;
  sig::signal1<Transport*> SignalRequestSignaling;
  sig::signal2<Transport*, const std::vector<Candidate>&> SignalCandidatesReady;
  sig::signal1<Transport*> SignalCandidatesAllocationDone;
  // (transport, component, remote candidate)
  sig::signal3<Transport*, int, const Candidate&> SignalRouteChange;
  // Declared for the session layer; this system never emits it.
  // (transport, type, text, extra, info, error)
  sig::signal6<Transport*, const std::string&, const std::string&,
               const std::string&, const std::string&, const std::string&>
      SignalTransportError;
  sig::signal0<> SignalRoleConflict;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  // Worker thread.
  virtual TransportChannelImpl* CreateTransportChannel(int component) = 0;
  virtual void DestroyTransportChannel(TransportChannelImpl* channel) = 0;
  // Signalling thread, after signalling-ready went down.
  virtual void OnTransportSignalingReady() {}

  // Concrete transports call this first in their destructors.
  void DestroyAllChannelsNow();

 private:
  enum {
    MSG_CREATECHANNEL = 1,
    MSG_DESTROYCHANNEL = 2,
    MSG_DESTROYALLCHANNELS = 3,
    MSG_CONNECTCHANNELS = 4,
    MSG_RESETCHANNELS = 5,
    MSG_ONSIGNALINGREADY = 6,
    MSG_ONREMOTECANDIDATE = 7,
    MSG_READSTATE = 8,
    MSG_WRITESTATE = 9,
    MSG_REQUESTSIGNALING = 10,
    MSG_CANDIDATEREADY = 11,
    MSG_ROUTECHANGE = 12,
    MSG_CONNECTING = 13,
    MSG_CANDIDATEALLOCATIONCOMPLETE = 14,
    MSG_ROLECONFLICT = 15,
    MSG_SETROLE = 16,
  };

  struct ChannelEntry {
    TransportChannelImpl* channel = nullptr;
    bool candidates_allocated = false;
    int ref = 0;
  };

  // Worker thread.
  TransportChannelImpl* CreateChannel_w(int component);
  void DestroyChannel_w(int component);
  void DestroyAllChannels_w();
  void ConnectChannels_w();
  void ResetChannels_w();
  void OnSignalingReady_w();
  void OnRemoteCandidate_w(const Candidate& candidate);
  void SetRole_w();
  void OnChannelReadableState(TransportChannel* channel);
  void OnChannelWritableState(TransportChannel* channel);
  void OnChannelRequestSignaling(TransportChannelImpl* channel);
  void OnChannelCandidateReady(TransportChannelImpl* channel,
                               const Candidate& candidate);
  void OnChannelRouteChange(TransportChannel* channel, const Candidate& remote);
  void OnChannelCandidatesAllocationDone(TransportChannelImpl* channel);
  void OnChannelRoleConflict(TransportChannelImpl* channel);

  // Signalling thread.
  void OnChannelCandidatesReady_s();
  TransportState GetTransportState_s(bool read);

  vesk_base::Thread* const signaling_thread_;
  vesk_base::Thread* const worker_thread_;
  const std::string content_name_;
  const std::string type_;
  PortAllocator* const allocator_;
  bool destroyed_ = false;
  TransportState readable_ = TRANSPORT_STATE_NONE;
  TransportState writable_ = TRANSPORT_STATE_NONE;
  bool connect_requested_ = false;
  TransportRole role_ = ROLE_UNKNOWN;
  uint64_t tiebreaker_ = 0;
  std::map<int, ChannelEntry> channels_;
  std::vector<Candidate> ready_candidates_;
  vesk_base::CriticalSection crit_;
  TransportDescription local_description_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORT_H_
