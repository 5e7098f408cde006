// A transport channel as its transport drives it: ICE credentials, role and
// candidates, and the DTLS identity.

#ifndef VESK_P2P_BASE_TRANSPORTCHANNELIMPL_H_
#define VESK_P2P_BASE_TRANSPORTCHANNELIMPL_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/port.h"
#include "vesk/p2p/base/transportchannel.h"

namespace vesk_base {
// The local certificate and key of a DTLS channel.
class SSLIdentity;
}  // namespace vesk_base

namespace p2p {

class Transport;

class TransportChannelImpl : public TransportChannel {
 public:
  TransportChannelImpl(const std::string& content_name, int component)
      : TransportChannel(content_name, component) {}

  virtual Transport* GetTransport() = 0;
  virtual void SetRole(TransportRole role) = 0;
  virtual void SetTiebreaker(uint64_t tiebreaker) = 0;
  virtual void SetIceProtocolType(IceProtocolType type) = 0;
  virtual void SetIceUfrag(const std::string& ice_ufrag) = 0;
  virtual void SetIcePwd(const std::string& ice_pwd) = 0;
  // Starts gathering and checking.
  virtual void Connect() = 0;
  // Forgets what was learned and starts again.
  virtual void Reset() = 0;
  // Permission to gather, after SignalRequestSignaling.
  virtual void OnSignalingReady() = 0;
  // A remote candidate.
  virtual void OnCandidate(const Candidate& candidate) = 0;
  virtual bool SetLocalIdentity(vesk_base::SSLIdentity* identity) = 0;
  virtual bool SetRemoteFingerprint(const std::string& digest_alg,
                                    const uint8_t* digest,
                                    size_t digest_len) = 0;

  // (channel)
  sig::signal1<TransportChannelImpl*> SignalRequestSignaling;
  // (channel, local candidate)
  sig::signal2<TransportChannelImpl*, const Candidate&> SignalCandidateReady;
  sig::signal1<TransportChannelImpl*> SignalCandidatesAllocationDone;
  sig::signal1<TransportChannelImpl*> SignalRoleConflict;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORTCHANNELIMPL_H_
