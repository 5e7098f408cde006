// Ports and connections: the local endpoints of a transport channel and the
// candidate pairs between them and a peer's candidates.
//
// A Port is one local socket on one network for one component; it gathers
// its candidates, answers connectivity checks from addresses it has no
// connection for, makes a Connection per remote candidate and detects role
// conflicts. A Connection checks its pair, answers the peer's checks, keeps
// read and write states and a round-trip estimate, and passes data up once
// the peer has checked it. Both delete themselves after SignalDestroyed.

#ifndef VESK_P2P_BASE_PORT_H_
#define VESK_P2P_BASE_PORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/network.h"
#include "vesk/base/packetsocketfactory.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/ratetracker.h"
#include "vesk/base/signals.h"
#include "vesk/base/socket.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/stun.h"
#include "vesk/p2p/base/stunrequest.h"

namespace p2p {

class Connection;
class ConnectionRequest;

enum IceProtocolType {
  ICEPROTO_LEGACY = 0,
  ICEPROTO_RFC5245 = 1,
};

enum TransportRole {
  ROLE_CONTROLLING = 0,
  ROLE_CONTROLLED = 1,
  ROLE_UNKNOWN = 2,
};

enum ProtocolType {
  PROTO_UDP = 0,
  PROTO_TCP = 1,
  PROTO_SSLTCP = 2,
  PROTO_LAST = PROTO_SSLTCP,
};

// "udp", "tcp", "ssltcp"; null for any other value.
const char* ProtoToString(ProtocolType proto);
bool StringToProto(const std::string& value, ProtocolType* proto);

class Port : public vesk_base::MessageHandler, public sig::has_slots<> {
 public:
  enum Lifetime {
    LIFETIME_NEW = 0,
    LIFETIME_STARTED = 1,
    LIFETIME_EXPIRED = 2,
  };
  enum CandidateOrigin {
    ORIGIN_THIS_PORT = 0,
    ORIGIN_OTHER_PORT = 1,
    ORIGIN_MESSAGE = 2,
  };
  // A started port lives at least this long.
  static constexpr int kPortTimeoutMs = 30000;
  static constexpr uint32_t kMsgPortTimeout = 1;
  static constexpr size_t kUfragLength = 16;
  static constexpr size_t kPasswordLength = 24;
  static constexpr size_t kCandidateIdLength = 8;

  // With an empty |username_fragment| a random fragment and password are
  // made.
  Port(vesk_base::Thread* thread, const std::string& type,
       vesk_base::PacketSocketFactory* factory, vesk_base::Network* network,
       const vesk_base::IPAddress& ip, int min_port, int max_port,
       const std::string& username_fragment, const std::string& password);
  ~Port() override;

  virtual uint32_t preference() const { return preference_; }
  virtual void SetRole(TransportRole role) { role_ = role; }
  virtual TransportRole Role() const { return role_; }
  virtual void SetTiebreaker(uint64_t tiebreaker) { tiebreaker_ = tiebreaker; }
  virtual uint64_t Tiebreaker() const { return tiebreaker_; }
  virtual vesk_base::Network* Network() const { return network_; }

  // Starts gathering the port's address.
  virtual void PrepareAddress() = 0;
  virtual Connection* GetConnection(const vesk_base::SocketAddress& remote);
  // A new connection to |remote|, or null when this port cannot reach it.
  virtual Connection* CreateConnection(const Candidate& remote,
                                       CandidateOrigin origin) = 0;
  // Bytes sent or a negative value.
  virtual int SendTo(const void* data, size_t size,
                     const vesk_base::SocketAddress& addr, bool payload) = 0;
  virtual void SendBindingResponse(const StunMessage* request,
                                   const vesk_base::SocketAddress& addr);
  virtual void SendBindingErrorResponse(const StunMessage* request,
                                        const vesk_base::SocketAddress& addr,
                                        int error_code,
                                        const std::string& reason);
  virtual int SetOption(vesk_base::Socket::Option opt, int value) = 0;
  virtual int GetError() = 0;
  virtual void SetIceProtocolType(IceProtocolType protocol) {
    ice_protocol_ = protocol;
  }
  virtual IceProtocolType IceProtocol() const { return ice_protocol_; }

  vesk_base::Thread* thread() const { return thread_; }
  vesk_base::PacketSocketFactory* socket_factory() const { return factory_; }
  const std::string& type() const { return type_; }
  const vesk_base::IPAddress& ip() const { return ip_; }
  int min_port() const { return min_port_; }
  int max_port() const { return max_port_; }
  const std::string& content_name() const { return content_name_; }
  void set_content_name(const std::string& name) { content_name_ = name; }
  int component() const { return component_; }
  void set_component(int component) { component_ = component; }
  void set_preference(uint32_t preference) { preference_ = preference; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  const vesk_base::SocketAddress& related_address() const {
    return related_address_;
  }
  void set_related_address(const vesk_base::SocketAddress& address) {
    related_address_ = address;
  }
  const std::vector<Candidate>& candidates() const { return candidates_; }
  const std::map<vesk_base::SocketAddress, Connection*>& connections() const {
    return connections_;
  }
  const std::string& password() const { return password_; }
  const std::string& user_agent() const { return user_agent_; }
  const vesk_base::ProxyInfo& proxy() const { return proxy_; }
  void set_proxy(const std::string& user_agent,
                 const vesk_base::ProxyInfo& proxy) {
    user_agent_ = user_agent;
    proxy_ = proxy;
  }
  Lifetime lifetime() const { return lifetime_; }

  // The fragment sent and expected; in legacy mode component 2 uses the
  // fragment with its last character advanced in the Base64 alphabet.
  std::string username_fragment() const;

  void Start();

  // Checks a received packet. False when it is not STUN. True otherwise;
  // |out_msg| then holds a valid binding request (with |out_username| its
  // remote fragment) or a response, or stays null when the port already
  // answered or dropped it.
  bool CheckStunPacket(const char* data, size_t size,
                       const vesk_base::SocketAddress& addr,
                       std::unique_ptr<IceMessage>* out_msg,
                       std::string* out_username);
  bool IsCompatibleAddress(const vesk_base::SocketAddress& addr) const;
  std::string MakeUsername(const std::string& remote_username) const;
  bool ParseUsername(const StunMessage* msg, std::string* local_username,
                     std::string* remote_username) const;
  // False when the request must be dropped (a 487 was sent).
  bool CheckRoleConflict(const vesk_base::SocketAddress& addr,
                         const IceMessage* msg);

  std::string ToString() const;

  // (port)
  sig::signal1<Port*> SignalAddressReady;
  sig::signal1<Port*> SignalAddressError;
  // (port, connection)
  sig::signal2<Port*, Connection*> SignalConnectionCreated;
  // (port, remote address, request, remote fragment, re-emitted by a proxy)
  // The request is deleted when the signal returns.
  sig::signal5<Port*, const vesk_base::SocketAddress&, IceMessage*,
               const std::string&, bool>
      SignalUnknownAddress;
  sig::signal1<Port*> SignalDestroyed;
  sig::signal0<> SignalRoleConflict;

 protected:
  void AddAddress(const vesk_base::SocketAddress& address,
                  const vesk_base::SocketAddress& base_address,
                  const std::string& protocol, bool final);
  void AddConnection(Connection* conn);
  // A packet from an address that has no connection.
  void OnReadPacket(const char* data, size_t size,
                    const vesk_base::SocketAddress& addr);
  void OnMessage(vesk_base::Message* msg) override;
  // Forgets the candidates gathered so far (a port whose address changed).
  void ClearCandidates() { candidates_.clear(); }
  // The prefix of every log line.
  std::string LogPrefix() const;

 private:
  void OnConnectionDestroyed(Connection* conn);
  void CheckTimeout();
  void Destroy();

  vesk_base::Thread* thread_;
  vesk_base::PacketSocketFactory* factory_;
  std::string type_;
  vesk_base::Network* network_;
  vesk_base::IPAddress ip_;
  int min_port_;
  int max_port_;
  std::string content_name_;
  int component_ = 1;
  uint32_t preference_ = 0;
  uint32_t generation_ = 0;
  vesk_base::SocketAddress related_address_;
  std::string ice_username_fragment_;
  std::string password_;
  std::vector<Candidate> candidates_;
  std::map<vesk_base::SocketAddress, Connection*> connections_;
  Lifetime lifetime_ = LIFETIME_NEW;
  IceProtocolType ice_protocol_ = ICEPROTO_LEGACY;
  TransportRole role_ = ROLE_UNKNOWN;
  uint64_t tiebreaker_ = 0;
  std::string user_agent_;
  vesk_base::ProxyInfo proxy_;
};

class Connection : public vesk_base::MessageHandler, public sig::has_slots<> {
 public:
  enum ReadState {
    STATE_READABLE = 0,
    STATE_READ_TIMEOUT = 1,
  };
  enum WriteState {
    STATE_WRITABLE = 0,
    STATE_WRITE_CONNECT = 1,
    STATE_WRITE_TIMEOUT = 2,
  };

  static constexpr uint32_t kInitialRtt = 3000;
  static constexpr uint32_t kMinRtt = 100;
  static constexpr uint32_t kMaxRtt = 3000;
  static constexpr uint32_t kReadTimeout = 30000;
  static constexpr size_t kConnectionPingsBeforeUnwritable = 5;
  static constexpr uint32_t kUnwritableDelay = 5000;
  static constexpr uint32_t kWriteTimeout = 15000;
  static constexpr int kCheckTimeout = 5000;
  static constexpr uint32_t kPeerReflexiveTypePreference = 110;
  static constexpr uint32_t kMsgDelete = 1;

  Connection(Port* port, size_t index, const Candidate& candidate);
  ~Connection() override;

  virtual const Candidate& local_candidate() const;
  virtual int Send(const void* data, size_t size) = 0;
  virtual int GetError() = 0;

  Port* port() const { return port_; }
  const Candidate& remote_candidate() const { return remote_candidate_; }
  ReadState read_state() const { return read_state_; }
  WriteState write_state() const { return write_state_; }
  bool writable() const { return write_state_ == STATE_WRITABLE; }
  bool readable() const { return read_state_ == STATE_READABLE; }
  bool connected() const { return connected_; }
  bool pruned() const { return pruned_; }
  uint32_t rtt() const { return rtt_; }
  bool reported() const { return reported_; }
  void set_reported(bool reported) { reported_ = reported; }
  bool use_candidate_attr() const { return use_candidate_attr_; }
  void set_use_candidate_attr(bool enable) { use_candidate_attr_ = enable; }
  uint32_t last_ping_sent() const { return last_ping_sent_; }
  uint32_t last_ping_received() const { return last_ping_received_; }
  uint32_t last_data_received() const { return last_data_received_; }
  const std::vector<uint32_t>& pings_since_last_response() const {
    return pings_since_last_response_;
  }

  uint32_t recv_bytes_second() { return recv_rate_tracker_.units_second(); }
  uint32_t recv_total_bytes() const { return recv_rate_tracker_.total_units(); }
  uint32_t sent_bytes_second() { return send_rate_tracker_.units_second(); }
  uint32_t sent_total_bytes() const { return send_rate_tracker_.total_units(); }

  void set_read_state(ReadState state);
  void set_write_state(WriteState state);
  void set_connected(bool value);

  // Every packet the port receives from the remote address.
  void OnReadPacket(const char* data, size_t size);
  void Ping(uint32_t now);
  void ReceivedPing();
  void UpdateState(uint32_t now);
  void Prune();
  void Destroy();

  std::string ToString() const;

  // (connection)
  sig::signal1<Connection*> SignalStateChange;
  sig::signal1<Connection*> SignalDestroyed;
  // (connection, data, size)
  sig::signal3<Connection*, const char*, size_t> SignalReadPacket;
  sig::signal1<Connection*> SignalUseCandidate;

 protected:
  void OnMessage(vesk_base::Message* msg) override;

  // Adds |size| to the send rate tracker.
  void CountSent(size_t size) {
    send_rate_tracker_.Update(static_cast<uint32_t>(size));
  }

 private:
  friend class ConnectionRequest;
  void OnSendStunPacket(const void* data, size_t size, StunRequest* req);
  void OnConnectionRequestResponse(ConnectionRequest* req,
                                   StunMessage* response);
  void OnConnectionRequestErrorResponse(ConnectionRequest* req,
                                        StunMessage* response);
  void OnConnectionRequestTimeout(ConnectionRequest* req);
  void CheckDeletion();
  std::string LogPrefix() const;
  // Twice the RTT within the bounds.
  uint32_t RttEstimate() const;
  std::string PingTimesText() const;

  Port* port_;
  size_t local_candidate_index_;
  Candidate remote_candidate_;
  ReadState read_state_ = STATE_READ_TIMEOUT;
  WriteState write_state_ = STATE_WRITE_CONNECT;
  bool connected_ = true;
  bool pruned_ = false;
  StunRequestManager requests_;
  uint32_t rtt_ = kInitialRtt;
  uint32_t last_ping_sent_ = 0;
  uint32_t last_ping_received_ = 0;
  uint32_t last_data_received_ = 0;
  uint32_t last_ping_response_received_ = 0;
  std::vector<uint32_t> pings_since_last_response_;
  vesk_base::RateTracker recv_rate_tracker_;
  vesk_base::RateTracker send_rate_tracker_;
  bool reported_ = false;
  bool use_candidate_attr_ = false;
};

// Sends through the port's own socket.
class ProxyConnection : public Connection {
 public:
  ProxyConnection(Port* port, size_t index, const Candidate& candidate);
  // -1 with error 10035 while not writable.
  int Send(const void* data, size_t size) override;
  int GetError() override { return error_; }

 private:
  int error_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_PORT_H_
