// The ICE engine of one component of one content: it gathers local ports
// through allocator sessions, pairs them with every remote candidate, pings
// the pairs, keeps them sorted, sends on the best one and delivers what any
// of them receives.

#ifndef VESK_P2P_BASE_P2PTRANSPORTCHANNEL_H_
#define VESK_P2P_BASE_P2PTRANSPORTCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/port.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/base/transportchannelimpl.h"

namespace p2p {

// A remote candidate and the port it was learned on (null when signalled).
class RemoteCandidate : public Candidate {
 public:
  RemoteCandidate(const Candidate& c, Port* origin_port)
      : Candidate(c), origin_port_(origin_port) {}
  Port* origin_port() const { return origin_port_; }

 private:
  Port* origin_port_;
};

class P2PTransportChannel : public TransportChannelImpl,
                            public vesk_base::MessageHandler {
 public:
  static constexpr uint32_t kMsgSort = 1;
  static constexpr uint32_t kMsgPing = 2;
  // Ping pacing while writable and while not, and the longest the best
  // writable connection waits for its next ping.
  static constexpr int kWritableDelay = 480;
  static constexpr int kUnwritableDelay = 48;
  static constexpr uint32_t kMaxBestPingInterval = 900;
  // A connection no worse than the best switches in when its RTT is at most
  // this much above the best one's.
  static constexpr double kMinImprovementMs = 10;
  // Priority of a candidate learned from a peer's check.
  static constexpr uint32_t kPeerReflexivePriority = 0x72000000;
  static constexpr int kErrorInvalidArgument = 22;

  // |transport| may be null where no transport owns the channel.
  P2PTransportChannel(const std::string& content_name, int component,
                      Transport* transport, PortAllocator* allocator);
  ~P2PTransportChannel() override;

  // TransportChannel
  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override { return error_; }
  bool GetStats(ConnectionInfos* infos) override;
  bool IsDtlsActive() const override { return false; }
  bool SetSrtpCiphers(const std::vector<std::string>&) override {
    return false;
  }
  bool GetSrtpCipher(std::string*) override { return false; }
  bool ExportKeyingMaterial(const std::string&, const uint8_t*, size_t, bool,
                            uint8_t*, size_t) override {
    return false;
  }

  // TransportChannelImpl
  Transport* GetTransport() override { return transport_; }
  void SetRole(TransportRole role) override;
  void SetTiebreaker(uint64_t tiebreaker) override { tiebreaker_ = tiebreaker; }
  void SetIceProtocolType(IceProtocolType type) override {
    protocol_type_ = type;
  }
  void SetIceUfrag(const std::string& ice_ufrag) override {
    ice_ufrag_ = ice_ufrag;
  }
  void SetIcePwd(const std::string& ice_pwd) override { ice_pwd_ = ice_pwd; }
  void Connect() override;
  void Reset() override;
  void OnSignalingReady() override;
  void OnCandidate(const Candidate& candidate) override;
  bool SetLocalIdentity(vesk_base::SSLIdentity*) override { return false; }
  bool SetRemoteFingerprint(const std::string&, const uint8_t*,
                            size_t) override {
    return false;
  }

  TransportRole role() const { return role_; }
  uint64_t tiebreaker() const { return tiebreaker_; }
  const std::string& ice_ufrag() const { return ice_ufrag_; }
  const std::string& ice_pwd() const { return ice_pwd_; }
  const std::vector<Connection*>& connections() const { return connections_; }
  Connection* best_connection() const { return best_connection_; }
  const std::vector<Port*>& ports() const { return ports_; }
  const std::vector<RemoteCandidate>& remote_candidates() const {
    return remote_candidates_;
  }
  const std::vector<std::unique_ptr<PortAllocatorSession>>& allocator_sessions()
      const {
    return allocator_sessions_;
  }
  bool waiting_for_signaling() const { return waiting_for_signaling_; }

  std::string ToString() const;

  // The order of pairs: "better" is positive when |a| beats |b|.
  static int CompareConnectionCandidates(const Connection* a,
                                         const Connection* b);
  static int CompareConnections(const Connection* a, const Connection* b);

  // Runs one sort now (also what a sort message does).
  void SortConnections();

 private:
  void OnMessage(vesk_base::Message* msg) override;

  void RequestSort();
  void RequestSignaling();
  bool ShouldSwitch(Connection* a_conn, Connection* b_conn) const;
  void SwitchBestConnectionTo(Connection* conn);
  void UpdateChannelState();
  void HandleWritable();
  void HandleNotWritable();
  void HandleAllTimedOut();
  void UpdateConnectionStates();
  bool IsPingable(Connection* conn) const;
  Connection* FindNextPingableConnection();
  void OnPing();

  void AddAllocatorSession(PortAllocatorSession* session);
  bool CreateConnections(const Candidate& remote, Port* origin_port,
                         bool readable);
  bool CreateConnection(Port* port, const Candidate& remote, Port* origin_port,
                        bool readable);
  void RememberRemoteCandidate(const Candidate& remote, Port* origin_port);
  void LogSetOptionFailure(Port* port, vesk_base::Socket::Option opt,
                           int value);
  std::string LogPrefix() const;

  void OnPortReady(PortAllocatorSession* session, Port* port);
  void OnCandidatesReady(PortAllocatorSession* session,
                         const std::vector<Candidate>& candidates);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);
  void OnUnknownAddress(Port* port, const vesk_base::SocketAddress& addr,
                        IceMessage* stun_msg,
                        const std::string& remote_username, bool port_muxed);
  void OnPortDestroyed(Port* port);
  void OnRoleConflict();
  void OnConnectionStateChange(Connection* conn);
  void OnReadPacket(Connection* conn, const char* data, size_t len);
  void OnConnectionDestroyed(Connection* conn);

  Transport* transport_;
  PortAllocator* allocator_;
  vesk_base::Thread* worker_thread_;
  bool waiting_for_signaling_ = false;
  int error_ = 0;
  std::vector<std::unique_ptr<PortAllocatorSession>> allocator_sessions_;
  std::vector<Port*> ports_;
  std::vector<Connection*> connections_;
  Connection* best_connection_ = nullptr;
  std::vector<RemoteCandidate> remote_candidates_;
  bool sort_dirty_ = false;
  bool was_writable_ = false;
  bool was_timed_out_ = true;
  std::map<vesk_base::Socket::Option, int> options_;
  std::string ice_ufrag_;
  std::string ice_pwd_;
  IceProtocolType protocol_type_ = ICEPROTO_LEGACY;
  TransportRole role_ = ROLE_UNKNOWN;
  uint64_t tiebreaker_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_P2PTRANSPORTCHANNEL_H_
