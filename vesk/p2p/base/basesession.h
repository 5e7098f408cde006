// The part of a media session that owns its transports: one per content,
// each behind a TransportProxy holding the content's channel proxies. Keeps
// the session's signalling state, its tie-breaker and initiator role, and
// resolves one role conflict. Lives on the signalling thread.

#ifndef VESK_P2P_BASE_BASESESSION_H_
#define VESK_P2P_BASE_BASESESSION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/transportinfo.h"
#include "vesk/p2p/base/transportproxy.h"

namespace vesk_base {
class Thread;
}

namespace p2p {

class PortAllocator;
class TransportChannelProxy;

class BaseSession : public sig::has_slots<>, public vesk_base::MessageHandler {
 public:
  enum State {
    STATE_INIT = 0,
    STATE_SENTINITIATE = 1,
    STATE_RECEIVEDINITIATE = 2,
    STATE_SENTACCEPT = 4,
    STATE_RECEIVEDACCEPT = 6,
    STATE_SENTMODIFY = 7,
    STATE_RECEIVEDMODIFY = 8,
    STATE_SENTREJECT = 9,
    STATE_RECEIVEDREJECT = 10,
    STATE_SENTREDIRECT = 11,
    STATE_SENTTERMINATE = 12,
    STATE_RECEIVEDTERMINATE = 13,
    STATE_INPROGRESS = 14,
    STATE_DEINIT = 15,
  };
  enum Error {
    ERROR_NONE = 0,
    ERROR_TIME = 1,
  };

  // "STATE_SENTACCEPT"; a value without a name as "STATE_" and the number.
  static std::string StateToString(int state);

  BaseSession(vesk_base::Thread* signaling_thread,
              vesk_base::Thread* worker_thread, PortAllocator* port_allocator,
              const std::string& sid, const std::string& content_type,
              bool initiator);
  ~BaseSession() override;
  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;

  vesk_base::Thread* signaling_thread() const { return signaling_thread_; }
  vesk_base::Thread* worker_thread() const { return worker_thread_; }
  PortAllocator* port_allocator() const { return port_allocator_; }
  const std::string& id() const { return sid_; }
  const std::string& content_type() const { return content_type_; }
  const std::string& transport_type() const { return transport_type_; }
  bool initiator() const { return initiator_; }
  uint64_t ice_tiebreaker() const { return ice_tiebreaker_; }
  int state() const { return state_; }
  int error() const { return error_; }

  const SessionDescription* local_description() const {
    return local_description_.get();
  }
  const SessionDescription* remote_description() const {
    return remote_description_.get();
  }
  // Takes the description.
  void set_local_description(SessionDescription* description) {
    local_description_.reset(description);
  }
  void set_remote_description(SessionDescription* description) {
    remote_description_.reset(description);
  }

  virtual void SetState(int state);
  virtual void SetError(int error);

  // The content's channel proxy for |component|, its transport made first
  // when needed.
  virtual TransportChannelProxy* CreateChannel(const std::string& content_name,
                                               const std::string& channel_name,
                                               int component);
  virtual TransportChannelProxy* GetChannel(const std::string& content_name,
                                            int component);
  virtual void DestroyChannel(const std::string& content_name, int component);

  TransportProxy* GetTransportProxy(const std::string& content_name);
  TransportProxy* GetOrCreateTransportProxy(const std::string& content_name);
  void DestroyTransportProxy(const std::string& content_name);
  const std::map<std::string, TransportProxy*>& transport_proxies() const {
    return transports_;
  }
  void ConnectAllChannelsEarly();
  // The name callers of the session layer use.
  void SpeculativelyConnectAllTransportChannels() { ConnectAllChannelsEarly(); }

  // False without a local description, without |description| or without
  // transport information for the content.
  bool GetLocalTransportDescription(const std::string& content_name,
                                    TransportDescription* description) const;
  // The same as a whole transport information record.
  bool GetTransportInfoFromDescription(const std::string& content_name,
                                       TransportInfo* info) const;

  // (session, new state)
  sig::signal2<BaseSession*, int> SignalState;
  // (session, error)
  sig::signal2<BaseSession*, int> SignalError;
  // For the session control; the session base never emits it.
  sig::signal1<BaseSession*> SignalRequestSignaling;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  enum {
    MSG_TIMEOUT = 1,
    MSG_STATE = 3,
  };

  virtual Transport* CreateTransport(const std::string& content_name);

  // Transport and proxy handlers; the session control overrides them.
  virtual void OnTransportRequestSignaling(Transport*) {}
  virtual void OnTransportConnecting(Transport*) {}
  virtual void OnTransportWritable(Transport*) {}
  virtual void OnTransportProxyCandidatesReady(
      TransportProxy*, const std::vector<Candidate>&) {}
  virtual void OnTransportError(Transport*, const std::string&,
                                const std::string&, const std::string&,
                                const std::string&, const std::string&) {}
  virtual void OnTransportRouteChange(Transport*, int, const Candidate&) {}
  virtual void OnTransportCandidatesAllocationDone(Transport* transport);
  virtual void OnCandidatesAllocationDone() {}
  virtual void OnRoleConflict();

 private:
  void LogState(int old_state, int new_state) const;

  int state_ = STATE_INIT;
  int error_ = ERROR_NONE;
  vesk_base::Thread* const signaling_thread_;
  vesk_base::Thread* const worker_thread_;
  PortAllocator* const port_allocator_;
  std::string sid_;
  std::string content_type_;
  std::string transport_type_;
  bool initiator_;
  std::unique_ptr<SessionDescription> local_description_;
  std::unique_ptr<SessionDescription> remote_description_;
  bool role_switched_ = false;
  uint64_t ice_tiebreaker_;
  std::map<std::string, TransportProxy*> transports_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_BASESESSION_H_
