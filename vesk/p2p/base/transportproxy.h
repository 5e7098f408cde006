// One content's transport as a session holds it: a shared reference to the
// transport and the channel proxies the media channels were given, bound to
// the transport's channels once negotiation is complete (or made early).
// The proxies and the transport's channels belong to the transport's worker
// thread: connecting early and completing the negotiation, asked on the
// signalling thread, run there.

#ifndef VESK_P2P_BASE_TRANSPORTPROXY_H_
#define VESK_P2P_BASE_TRANSPORTPROXY_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/candidatetranslator.h"
#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/transportchannelproxy.h"

namespace p2p {

class TransportProxy : public sig::has_slots<>,
                       public CandidateTranslator,
                       public vesk_base::MessageHandler {
 public:
  enum NegotiationState {
    STATE_INITIAL = 0,
    // Channels made on the transport, proxies not yet bound.
    STATE_CONNECTING = 1,
    // Proxies bound.
    STATE_NEGOTIATED = 2,
  };

  TransportProxy(const std::string& session_id,
                 const std::string& content_name,
                 std::shared_ptr<Transport> transport);
  // Every channel proxy signals its destruction and goes; then the transport
  // reference is released.
  ~TransportProxy() override;
  TransportProxy(const TransportProxy&) = delete;
  TransportProxy& operator=(const TransportProxy&) = delete;

  const std::string& content_name() const { return content_name_; }
  Transport* impl() const { return transport_.get(); }
  const std::shared_ptr<Transport>& transport() const { return transport_; }
  NegotiationState negotiation_state() const { return state_; }
  bool negotiated() const { return state_ == STATE_NEGOTIATED; }
  bool candidates_allocated() const { return candidates_allocated_; }
  void set_candidates_allocated(bool allocated) {
    candidates_allocated_ = allocated;
  }

  // Stores a new proxy for |component|: bound at once when negotiated; with
  // its transport channel made but unbound when connecting early.
  TransportChannelProxy* CreateChannel(const std::string& channel_name,
                                       int component);
  TransportChannelProxy* GetChannel(int component) const;
  // Also releases the transport's channel when never bound.
  void DestroyChannel(int component);
  // Both run on the transport's worker thread, the caller waiting.
  void ConnectChannelsEarly();
  // The name callers of the session layer use.
  void ConnectChannels() { ConnectChannelsEarly(); }
  void CompleteNegotiation();

  bool GetChannelNameFromComponent(int component,
                                   std::string* channel_name) const override;
  bool GetComponentFromChannelName(const std::string& channel_name,
                                   int* component) const override;

  // (proxy, candidates) as the transport gathered them.
  sig::signal2<TransportProxy*, const std::vector<Candidate>&>
      SignalCandidatesReady;

 private:
  enum { MSG_CONNECTEARLY = 1, MSG_COMPLETENEGOTIATION = 2 };
  void OnMessage(vesk_base::Message* msg) override;
  void ConnectChannelsEarly_w();
  void CompleteNegotiation_w();
  TransportChannelImpl* GetOrCreateImpl(int component);
  void SetProxyImpl(int component, TransportChannelProxy* proxy);
  void OnTransportCandidatesReady(Transport* transport,
                                  const std::vector<Candidate>& candidates);

  std::string session_id_;
  std::string content_name_;
  std::shared_ptr<Transport> transport_;
  NegotiationState state_ = STATE_INITIAL;
  std::map<int, TransportChannelProxy*> channels_;
  bool candidates_allocated_ = false;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORTPROXY_H_
