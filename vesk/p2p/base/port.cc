/*
 * Sends and answers the STUN connectivity checks of a local ICE port and tracks, for the pair with
 * each remote address, whether it can be read from and written to. A packet from an address
 * without a pair enters through Port::OnReadPacket, one for a known pair through
 * Connection::OnReadPacket; both call CheckStunPacket, which tells STUN from payload and answers
 * bad requests itself. The peer's checks drive the read state, while replies to our own checks and
 * the age of unanswered ones drive the write state. A pair whose two states have timed out posts
 * its own deletion, and an expired port deletes itself when its last pair is gone. The port's
 * protocol setting selects legacy or RFC 5245 forms of user names, integrity and error codes.
 */
#include "vesk/p2p/base/port.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "vesk/base/base64.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/crc32.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptime.h"

namespace p2p {

using vesk_base::ByteBuffer;
using vesk_base::SocketAddress;

namespace {

// Indexed by ProtocolType, so the order has to follow the enum from PROTO_UDP to PROTO_LAST;
// StringToProto casts the index back.
const char* const kPortProtoNames[] = {"udp", "tcp", "ssltcp"};

// Error codes on the wire: legacy checks split them by 256, current ones by
// 100.
int PortErrorDivisor(IceProtocolType protocol) {
  // Code 401 becomes class 1, number 145 in legacy mode and class 4, number 1 otherwise. Writing
  // and reading must use the same divisor or the code comes out as another one.
  return protocol == ICEPROTO_LEGACY ? 256 : 100;
}

}  // namespace

const char* ProtoToString(ProtocolType proto) {
  // Null for a value outside the enum, so a caller has to test the result before making a string
  // of it.
  if (proto < PROTO_UDP || proto > PROTO_LAST) return nullptr;
  return kPortProtoNames[proto];
}

bool StringToProto(const std::string& value, ProtocolType* proto) {
  for (int i = PROTO_UDP; i <= PROTO_LAST; ++i) {
    // An exact, case-sensitive match. When nothing matches, |proto| keeps its old value.
    if (value == kPortProtoNames[i]) {
      *proto = static_cast<ProtocolType>(i);
      return true;
    }
  }
  return false;
}

// --- ConnectionRequest -----------------------------------------------------

// One connectivity check: sent once, given up after kCheckTimeout.
class ConnectionRequest : public StunRequest {
 public:
  explicit ConnectionRequest(Connection* connection)
      : StunRequest(new IceMessage()), connection_(connection) {}

  // Has to be called before the request is sent, because Prepare reads the flag while building the
  // message.
  void set_use_candidate(bool enable) { use_candidate_ = enable; }

 protected:
  // The order of attributes matters: integrity covers what precedes it and the fingerprint covers
  // the whole message, so these two are added last.
  void Prepare(StunMessage* request) override {
    Port* port = connection_->port();
    request->SetType(STUN_BINDING_REQUEST);
    request->AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME,
        port->MakeUsername(connection_->remote_candidate().username())));
    // A legacy check consists of the user name alone; roles, priority and integrity belong to RFC
    // 5245.
    if (port->IceProtocol() != ICEPROTO_RFC5245) return;
    // With an unknown role neither attribute is sent, so the peer has nothing to compare its own
    // role with.
    if (port->Role() == ROLE_CONTROLLING) {
      request->AddAttribute(std::make_unique<StunUInt64Attribute>(
          STUN_ATTR_ICE_CONTROLLING, port->Tiebreaker()));
    } else if (port->Role() == ROLE_CONTROLLED) {
      request->AddAttribute(std::make_unique<StunUInt64Attribute>(
          STUN_ATTR_ICE_CONTROLLED, port->Tiebreaker()));
    }
    if (use_candidate_) {
      request->AddAttribute(
          std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE));
    }
    // The priority the peer should give a candidate it learns from this check: the type byte is
    // replaced and the lower 24 bits are kept. From a local priority of 0x7E001EFF, 0x001EFF
    // survives.
    uint32_t priority =
        (Connection::kPeerReflexiveTypePreference << 24) |
        (connection_->local_candidate().priority() & 0x00FFFFFF);
    request->AddAttribute(
        std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, priority));
    // Signed with the remote side's password, since the receiver verifies requests with its own.
    request->AddMessageIntegrity(connection_->remote_candidate().password());
    request->AddFingerprint();
  }
  void OnResponse(StunMessage* response) override {
    connection_->OnConnectionRequestResponse(this, response);
  }
  void OnErrorResponse(StunMessage* response) override {
    connection_->OnConnectionRequestErrorResponse(this, response);
  }
  void OnTimeout() override { connection_->OnConnectionRequestTimeout(this); }
  int GetNextDelay() override {
    // Set on the first call, so the delay returned is the wait before giving up and not the gap
    // before a resend. Another attempt is a new ping with a new request.
    timeout_ = true;
    return Connection::kCheckTimeout;
  }

 private:
  // Not owned. The request is held by this connection's own requests_ member, so the connection
  // outlives it.
  Connection* connection_;
  bool use_candidate_ = false;
};

// --- Port ------------------------------------------------------------------

Port::Port(vesk_base::Thread* thread, const std::string& type,
           vesk_base::PacketSocketFactory* factory, vesk_base::Network* network,
           const vesk_base::IPAddress& ip, int min_port, int max_port,
           const std::string& username_fragment, const std::string& password)
    : thread_(thread),
      factory_(factory),
      type_(type),
      network_(network),
      ip_(ip),
      min_port_(min_port),
      max_port_(max_port),
      ice_username_fragment_(username_fragment),
      password_(password) {
  // An empty fragment means that the caller has no credentials; a password passed along with it is
  // replaced too, so that the two belong together.
  if (ice_username_fragment_.empty()) {
    ice_username_fragment_ = vesk_base::CreateRandomString(kUfragLength);
    password_ = vesk_base::CreateRandomString(kPasswordLength);
  }
  LOG(LS_INFO) << LogPrefix() << "Port created";
}

Port::~Port() {
  // Connections remove themselves from the map when deleted; walk a copy.
  std::vector<Connection*> left;
  for (const auto& entry : connections_) left.push_back(entry.second);
  // Emptied before the deletes, so a lookup during destruction cannot return a pair that is
  // already gone.
  connections_.clear();
  // A plain delete emits no SignalDestroyed, which comes from Connection::OnMessage.
  // OnConnectionDestroyed and its timeout check therefore do not run on a port that is being
  // destroyed.
  for (Connection* conn : left) delete conn;
}

Connection* Port::GetConnection(const SocketAddress& remote) {
  auto it = connections_.find(remote);
  return it == connections_.end() ? nullptr : it->second;
}

std::string Port::username_fragment() const {
  std::string ufrag = ice_username_fragment_;
  // In legacy mode the RTCP port must not answer to the RTP port's fragment even if both were
  // given the same one, so the last character moves to its successor in the Base64 alphabet:
  // "abcA" becomes "abcB". A last character outside that alphabet stays as it is.
  if (ice_protocol_ == ICEPROTO_LEGACY &&
      component_ == ICE_CANDIDATE_COMPONENT_RTCP && !ufrag.empty()) {
    char next;
    if (vesk_base::Base64::GetNextBase64Char(ufrag.back(), &next)) {
      ufrag.back() = next;
    }
  }
  return ufrag;
}

void Port::Start() {
  // The lifetime only moves forward, from new to started to expired, and a second start would post
  // a second timeout.
  if (lifetime_ != LIFETIME_NEW) {
    LOG(LS_WARNING) << LogPrefix() << "Port restart attempted";
    return;
  }
  lifetime_ = LIFETIME_STARTED;
  thread_->PostDelayed(kPortTimeoutMs, this, kMsgPortTimeout);
}

// Generation, component, preference and credentials are copied into the candidate here, so they
// must be set on the port beforehand.
void Port::AddAddress(const SocketAddress& address,
                      const SocketAddress& base_address,
                      const std::string& protocol, bool final) {
  Candidate c;
  c.set_id(vesk_base::CreateRandomString(kCandidateIdLength));
  c.set_component(component_);
  c.set_type(type_);
  c.set_protocol(protocol);
  c.set_address(address);
  // The ICE priority has three parts: type preference in the top byte, address precedence in the
  // middle 16 bits, and 256 minus the component at the bottom. Preference 0x7E000000, precedence
  // 30 and component 1 give 0x7E001EFF.
  uint32_t type_preference = preference_ >> 24;
  uint32_t local_preference =
      static_cast<uint32_t>(vesk_base::IPAddressPrecedence(address.ipaddr()));
  c.set_priority((type_preference << 24) | ((local_preference & 0xFFFF) << 8) |
                 static_cast<uint32_t>((256 - component_) & 0xFF));
  // Goes through the accessor and not the field, so an RTCP candidate advertises the altered
  // fragment that incoming checks are compared with.
  c.set_username(username_fragment());
  c.set_password(password_);
  c.set_network_name(network_ ? network_->name() : std::string());
  c.set_generation(generation_);
  c.set_related_address(related_address_);
  // Candidates that agree in type, base address and protocol share a foundation. The base's port
  // number is left out, so two sockets on one address do not differ by it.
  std::string foundation_text =
      type_ + base_address.ipaddr().ToString() + protocol;
  c.set_foundation(vesk_base::UpdateCrc32(0, foundation_text.data(),
                                          foundation_text.size()));
  candidates_.push_back(c);
  if (final) {
    // The related address may have become known after earlier candidates were stored, so the last
    // call writes it into all of them before the port is announced.
    for (Candidate& candidate : candidates_) {
      candidate.set_related_address(related_address_);
    }
    SignalAddressReady(this);
  }
}

void Port::AddConnection(Connection* conn) {
  // There is one pair per remote address. A pair already stored for this address would be
  // displaced without being deleted, so the caller has to check GetConnection first. The entry is
  // in place before the signal, so handlers can find it.
  connections_[conn->remote_candidate().address()] = conn;
  conn->SignalDestroyed.connect(this, &Port::OnConnectionDestroyed);
  SignalConnectionCreated(this, conn);
}

bool Port::IsCompatibleAddress(const SocketAddress& addr) const {
  int family = ip_.family();
  if (addr.ipaddr().family() != family) return false;
  // An IPv6 pair must have both ends private or both public. IPv4 has no such rule, so a private
  // address may pair with a public one.
  if (family == vesk_base::kAfInet6 &&
      vesk_base::IPIsPrivate(ip_) != vesk_base::IPIsPrivate(addr.ipaddr())) {
    return false;
  }
  return true;
}

std::string Port::MakeUsername(const std::string& remote_username) const {
  std::string username = remote_username;
  // The receiver's fragment comes first. For remote "rfrag" and our "lfrag1" the result is
  // "rfrag:lfrag1", or "rfraglfrag1" in legacy mode.
  if (ice_protocol_ == ICEPROTO_RFC5245) username += ":";
  username += username_fragment();
  return username;
}

bool Port::ParseUsername(const StunMessage* msg, std::string* local_username,
                         std::string* remote_username) const {
  // Both outputs are written only on success. The local half is cut out but not compared;
  // CheckStunPacket does that.
  const StunByteStringAttribute* attr = msg->GetByteString(STUN_ATTR_USERNAME);
  if (!attr) return false;
  const std::string& text = attr->GetString();
  if (ice_protocol_ == ICEPROTO_RFC5245) {
    // Split at the first colon, so a further one would stay in the remote half.
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    *local_username = text.substr(0, colon);
    *remote_username = text.substr(colon + 1);
    return true;
  }
  // Without a separator the length of our own fragment decides the cut: "lfrag1rfrag" splits after
  // 6 characters. A shorter text cannot contain the fragment and is refused.
  std::string ufrag = username_fragment();
  if (text.size() < ufrag.size()) return false;
  *local_username = text.substr(0, ufrag.size());
  *remote_username = text.substr(ufrag.size());
  return true;
}

bool Port::CheckStunPacket(const char* data, size_t size,
                           const SocketAddress& addr,
                           std::unique_ptr<IceMessage>* out_msg,
                           std::string* out_username) {
  // There are three outcomes. False means that the packet is not STUN, and the caller may treat it
  // as payload. True with a null |out_msg| means STUN that needs nothing more, for example because
  // an error was already sent. True with a message leaves it to the caller, and |out_username| is
  // filled for requests only.
  out_msg->reset();
  out_username->clear();
  // The fingerprint tells STUN from media here, so a STUN message without a valid one counts as
  // payload.
  if (ice_protocol_ == ICEPROTO_RFC5245 &&
      !StunMessage::CheckFingerprint(data, size)) {
    return false;
  }
  auto msg = std::make_unique<IceMessage>();
  ByteBuffer buf(data, size);
  // Bytes left over after parsing also rule out STUN. In legacy mode this is the only test there
  // is.
  if (!msg->Read(&buf) || buf.Length() > 0) return false;

  if (msg->type() == STUN_BINDING_REQUEST) {
    if (!msg->GetByteString(STUN_ATTR_USERNAME) ||
        (ice_protocol_ == ICEPROTO_RFC5245 &&
         !msg->GetByteString(STUN_ATTR_MESSAGE_INTEGRITY))) {
      LOG(LS_ERROR) << LogPrefix()
                    << "Received STUN request without username/M-I "
                    << "from " << addr.ToString();
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_BAD_REQUEST,
                               STUN_ERROR_REASON_BAD_REQUEST);
      return true;
    }
    std::string local_ufrag;
    std::string remote_ufrag;
    // Our own fragment must match before the password is tried, since the fragment says whom the
    // check is meant for. The remote half goes to the caller, which knows the peer it expects.
    if (!ParseUsername(msg.get(), &local_ufrag, &remote_ufrag) ||
        local_ufrag != username_fragment()) {
      LOG(LS_ERROR) << LogPrefix()
                    << "Received STUN request with bad local username "
                    << local_ufrag << " from " << addr.ToString();
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                               STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    // Verified with our own password, the one the peer used to sign. A legacy check has no
    // signature, so for it the fragments decide alone.
    if (ice_protocol_ == ICEPROTO_RFC5245 &&
        !StunMessage::CheckMessageIntegrity(data, size, password_)) {
      LOG(LS_ERROR) << LogPrefix() << "Received STUN request with bad M-I "
                    << "from " << addr.ToString();
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                               STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    *out_username = remote_ufrag;
  } else if (msg->type() == STUN_BINDING_RESPONSE ||
             msg->type() == STUN_BINDING_ERROR_RESPONSE) {
    // An error reply is logged and still passed on, because the connection has to react to its
    // code.
    if (msg->type() == STUN_BINDING_ERROR_RESPONSE) {
      const StunErrorCodeAttribute* error = msg->GetErrorCode();
      if (!error) {
        LOG(LS_ERROR) << LogPrefix()
                      << "Received STUN binding error without a error "
                      << "code from " << addr.ToString();
        // |out_msg| stays null, so the callers drop the reply and the check it answered remains
        // open until it times out.
        return true;
      }
      LOG(LS_ERROR) << LogPrefix() << "Received STUN binding error:"
                    << " class=" << error->eclass()
                    << " number=" << error->number() << " reason='"
                    << error->reason() << "'"
                    << " from " << addr.ToString();
    }
  } else {
    LOG(LS_ERROR) << LogPrefix() << "Received STUN packet with invalid type ("
                  << msg->type() << ") from " << addr.ToString();
    return true;
  }
  *out_msg = std::move(msg);
  return true;
}

void Port::OnReadPacket(const char* data, size_t size,
                        const SocketAddress& addr) {
  std::unique_ptr<IceMessage> msg;
  std::string remote_username;
  // Without a pair there is nobody to deliver payload to, so anything but STUN is dropped.
  if (!CheckStunPacket(data, size, addr, &msg, &remote_username)) {
    LOG(LS_ERROR) << LogPrefix()
                  << "Received non-STUN packet from unknown address ("
                  << addr.ToString() << ")";
    return;
  }
  if (!msg) return;
  if (msg->type() == STUN_BINDING_REQUEST) {
    // Roles are settled before the address is announced. If the peer was told to switch, this
    // check creates no pair, and the peer has to send another.
    if (ice_protocol_ == ICEPROTO_RFC5245 &&
        !CheckRoleConflict(addr, msg.get())) {
      LOG(LS_INFO) << "Received conflicting role from the peer.";
      return;
    }
    // The message belongs to this function and is gone after the signal, so a handler must not
    // keep the pointer.
    SignalUnknownAddress(this, addr, msg.get(), remote_username, false);
  } else if (msg->type() != STUN_BINDING_RESPONSE) {
    LOG(LS_ERROR) << LogPrefix() << "Received unexpected STUN message type ("
                  << msg->type() << ") from unknown address ("
                  << addr.ToString() << ")";
  }
}

// Returns false when we keep our role: the peer has been sent a role conflict error and the check
// must not be processed. True means go on, possibly after SignalRoleConflict has told the owner
// that it is our side that has to change.
bool Port::CheckRoleConflict(const SocketAddress& addr, const IceMessage* msg) {
  TransportRole remote_role = ROLE_UNKNOWN;
  uint64_t remote_tiebreaker = 0;
  if (const StunUInt64Attribute* controlling =
          msg->GetUInt64(STUN_ATTR_ICE_CONTROLLING)) {
    remote_role = ROLE_CONTROLLING;
    remote_tiebreaker = controlling->value();
  }
  if (const StunUInt64Attribute* controlled =
          msg->GetUInt64(STUN_ATTR_ICE_CONTROLLED)) {
    remote_role = ROLE_CONTROLLED;
    remote_tiebreaker = controlled->value();
  }
  // The larger tiebreaker ends up controlling. With both sides controlling and ours at 7, a remote
  // 5 is refused, while 7 or 9 makes us give way.
  if (role_ == ROLE_CONTROLLING && remote_role == ROLE_CONTROLLING) {
    if (remote_tiebreaker < tiebreaker_) {
      SendBindingErrorResponse(msg, addr, STUN_ERROR_ROLE_CONFLICT,
                               STUN_ERROR_REASON_ROLE_CONFLICT);
      return false;
    }
    SignalRoleConflict();
  } else if (role_ == ROLE_CONTROLLED && remote_role == ROLE_CONTROLLED) {
    // The mirror case with both controlled: with ours at 7, a remote 7 or 9 is told to take over,
    // while 5 leaves the controlling role to us.
    if (remote_tiebreaker >= tiebreaker_) {
      SendBindingErrorResponse(msg, addr, STUN_ERROR_ROLE_CONFLICT,
                               STUN_ERROR_REASON_ROLE_CONFLICT);
      return false;
    }
    SignalRoleConflict();
  }
  return true;
}

void Port::SendBindingResponse(const StunMessage* request,
                               const SocketAddress& addr) {
  const StunByteStringAttribute* username =
      request->GetByteString(STUN_ATTR_USERNAME);
  // A request without a user name gets no answer and does not count as a ping either.
  if (!username) return;

  IceMessage response;
  response.SetType(STUN_BINDING_RESPONSE);
  response.SetTransactionID(request->transaction_id());
  if (ice_protocol_ == ICEPROTO_RFC5245) {
    response.AddAttribute(std::make_unique<StunXorAddressAttribute>(
        STUN_ATTR_XOR_MAPPED_ADDRESS, addr));
    // Signed with our own password, which the peer holds as the remote one and checks in
    // Connection::OnReadPacket.
    response.AddMessageIntegrity(password_);
    response.AddFingerprint();
  } else {
    response.AddAttribute(
        std::make_unique<StunAddressAttribute>(STUN_ATTR_MAPPED_ADDRESS, addr));
    response.AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME, username->GetString()));
  }
  ByteBuffer buf;
  response.Write(&buf);
  if (SendTo(buf.Data(), buf.Length(), addr, false) < 0) {
    LOG(LS_ERROR) << LogPrefix() << "Failed to send STUN ping response to "
                  << addr.ToString();
  }
  // This is what makes a pair readable. The pair must already be in the map, so one learned from
  // an unknown address has to be created before its check is answered. A failed send does not
  // matter here, as the peer's check did arrive.
  if (Connection* conn = GetConnection(addr)) conn->ReceivedPing();
}

void Port::SendBindingErrorResponse(const StunMessage* request,
                                    const SocketAddress& addr, int error_code,
                                    const std::string& reason) {
  IceMessage response;
  response.SetType(STUN_BINDING_ERROR_RESPONSE);
  response.SetTransactionID(request->transaction_id());
  auto error = CreateStunErrorCodeAttribute();
  int divisor = PortErrorDivisor(ice_protocol_);
  // Code 487 is sent as class 1, number 231 in legacy mode, and as class 4, number 87 in RFC 5245.
  error->SetClass(static_cast<uint8_t>(error_code / divisor));
  error->SetNumber(static_cast<uint8_t>(error_code % divisor));
  error->SetReason(reason);
  response.AddAttribute(std::move(error));
  if (ice_protocol_ == ICEPROTO_RFC5245) {
    // These two codes say that the request's credentials were absent or wrong, so the reply is not
    // signed; other errors are.
    if (error_code != STUN_ERROR_BAD_REQUEST &&
        error_code != STUN_ERROR_UNAUTHORIZED) {
      response.AddMessageIntegrity(password_);
    }
    response.AddFingerprint();
  } else if (const StunByteStringAttribute* username =
                 request->GetByteString(STUN_ATTR_USERNAME)) {
    response.AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME, username->GetString()));
  }
  ByteBuffer buf;
  response.Write(&buf);
  SendTo(buf.Data(), buf.Length(), addr, false);
  LOG(LS_INFO) << LogPrefix() << "Sending STUN binding error: reason=" << reason
               << " to " << addr.ToString();
}

void Port::OnMessage(vesk_base::Message* /*msg*/) {
  // Expiry alone does not end the port: as long as it has pairs it lives on, and the last one to
  // go triggers the check again.
  lifetime_ = LIFETIME_EXPIRED;
  CheckTimeout();
}

void Port::OnConnectionDestroyed(Connection* conn) {
  auto it = connections_.find(conn->remote_candidate().address());
  // The pair is compared as well as the address, so that a different pair stored under the same
  // address is not thrown out.
  if (it != connections_.end() && it->second == conn) connections_.erase(it);
  // May delete this port, so nothing may follow it.
  CheckTimeout();
}

void Port::CheckTimeout() {
  if (lifetime_ == LIFETIME_EXPIRED && connections_.empty()) Destroy();
}

void Port::Destroy() {
  LOG(LS_INFO) << LogPrefix() << "Port deleted";
  // Listeners drop their pointers before the memory goes. The port must have been created with
  // new, and no caller may touch it after Destroy.
  SignalDestroyed(this);
  delete this;
}

std::string Port::ToString() const {
  std::ostringstream ost;
  ost << "Port[" << content_name_ << ":" << component_ << ":" << generation_
      << ":" << type_ << ":"
      << (network_ ? network_->ToString() : std::string()) << "]";
  return ost.str();
}

std::string Port::LogPrefix() const { return "Jingle:" + ToString() + ": "; }

// --- Connection ------------------------------------------------------------

Connection::Connection(Port* port, size_t index, const Candidate& remote)
    : port_(port),
      local_candidate_index_(index),
      remote_candidate_(remote),
      requests_(port->thread()) {
  // Connected before the first ping, since the request manager has no other way to put a check on
  // the wire.
  requests_.SignalSendPacket.connect(this, &Connection::OnSendStunPacket);
  LOG(LS_INFO) << LogPrefix() << "Connection created";
}

Connection::~Connection() = default;

const Candidate& Connection::local_candidate() const {
  static const Candidate kNoCandidate;
  // Looked up on every call. An index beyond the list yields an empty candidate instead of a bad
  // read. The reference points into the port's vector and may not survive another AddAddress.
  const std::vector<Candidate>& candidates = port_->candidates();
  return local_candidate_index_ < candidates.size()
             ? candidates[local_candidate_index_]
             : kNoCandidate;
}

void Connection::set_read_state(ReadState state) {
  // Setting the same state again is silent, so listeners hear of real changes only.
  if (state == read_state_) return;
  read_state_ = state;
  LOG(LS_VERBOSE) << LogPrefix() << "set_read_state";
  SignalStateChange(this);
  // Comes after the signal: work that a listener posts in response, such as a sort, is queued
  // ahead of the deletion and still sees a living pair.
  CheckDeletion();
}

void Connection::set_write_state(WriteState state) {
  if (state == write_state_) return;
  write_state_ = state;
  LOG(LS_VERBOSE) << LogPrefix() << "set_write_state";
  SignalStateChange(this);
  CheckDeletion();
}

void Connection::set_connected(bool value) {
  if (value == connected_) return;
  connected_ = value;
  LOG(LS_VERBOSE) << LogPrefix() << "set_connected";
}

void Connection::CheckDeletion() {
  if (read_state_ == STATE_READ_TIMEOUT &&
      write_state_ == STATE_WRITE_TIMEOUT) {
    // Posted and not done here, because the functions that change the state are still running on
    // this object.
    port_->thread()->Post(this, kMsgDelete);
  }
}

void Connection::OnMessage(vesk_base::Message* msg) {
  if (msg->id != kMsgDelete) return;
  LOG(LS_INFO) << LogPrefix() << "Connection deleted";
  // The port removes the pair from its map during this signal and, if it has expired, may delete
  // itself. The pair is out of the map by then, so the port's destructor does not delete it a
  // second time, and port_ must not be used from here on.
  SignalDestroyed(this);
  delete this;
}

void Connection::OnReadPacket(const char* data, size_t size) {
  std::unique_ptr<IceMessage> msg;
  std::string remote_ufrag;
  const SocketAddress& addr = remote_candidate_.address();
  if (!port_->CheckStunPacket(data, size, addr, &msg, &remote_ufrag)) {
    // Payload counts only after the peer has passed a check; until then it is dropped without
    // touching the counters.
    if (read_state_ != STATE_READABLE) {
      LOG(LS_WARNING)
          << LogPrefix()
          << "Received non-STUN packet from an unreadable connection.";
      return;
    }
    last_data_received_ = P2PTime();
    recv_rate_tracker_.Update(static_cast<uint32_t>(size));
    SignalReadPacket(this, data, size);
    // Incoming traffic shows that the peer is still there, so a pair given up for writing gets
    // another try. A pruned pair was given up on purpose and stays so.
    if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT) {
      set_write_state(STATE_WRITE_CONNECT);
    }
    return;
  }
  if (!msg) return;

  if (msg->type() == STUN_BINDING_REQUEST) {
    // CheckStunPacket has compared our half of the user name; this is the other half. It has to
    // name the candidate this pair was made with.
    if (remote_ufrag != remote_candidate_.username()) {
      LOG(LS_ERROR) << LogPrefix()
                    << "Received STUN request with bad remote username "
                    << remote_ufrag;
      port_->SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                                      STUN_ERROR_REASON_UNAUTHORIZED);
      return;
    }
    if (port_->IceProtocol() == ICEPROTO_RFC5245 &&
        !port_->CheckRoleConflict(addr, msg.get())) {
      LOG(LS_INFO) << "Received conflicting role from the peer.";
      return;
    }
    // Also marks the pair as readable, through the port's map and ReceivedPing.
    port_->SendBindingResponse(msg.get(), addr);
    if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT) {
      set_write_state(STATE_WRITE_CONNECT);
    }
    // Nomination is the controlling side's right, so the flag matters only while we are
    // controlled.
    if (port_->IceProtocol() == ICEPROTO_RFC5245 &&
        port_->Role() == ROLE_CONTROLLED &&
        msg->GetByteString(STUN_ATTR_USE_CANDIDATE)) {
      SignalUseCandidate(this);
    }
    return;
  }
  // A response to one of our checks.
  if (port_->IceProtocol() == ICEPROTO_LEGACY ||
      StunMessage::CheckMessageIntegrity(data, size,
                                         remote_candidate_.password())) {
    requests_.CheckResponse(msg.get());
    // The nomination has reached the peer, so later pings no longer carry it; until a reply comes
    // it is repeated.
    use_candidate_attr_ = false;
  }
}

void Connection::Ping(uint32_t now) {
  last_ping_sent_ = now;
  // Recorded before anything is sent: UpdateState measures from these times, so a ping whose send
  // fails counts as unanswered too.
  pings_since_last_response_.push_back(now);
  auto* req = new ConnectionRequest(this);
  if (use_candidate_attr_) req->set_use_candidate(true);
  LOG(LS_VERBOSE) << LogPrefix() << "Sending STUN ping " << req->id() << " at "
                  << now;
  // Hands the request over to the manager, which is why there is no delete here.
  requests_.Send(req);
}

void Connection::ReceivedPing() {
  // Stored before the state changes, so a listener called by the change sees the current time.
  last_ping_received_ = P2PTime();
  set_read_state(STATE_READABLE);
}

uint32_t Connection::RttEstimate() const {
  // Twice the running average leaves room for jitter, and the limits keep the wait reasonable:
  // 2325 gives 4650 before clamping.
  return std::clamp(2 * rtt_, kMinRtt, kMaxRtt);
}

std::string Connection::PingTimesText() const {
  std::ostringstream ost;
  for (uint32_t t : pings_since_last_response_) ost << t << " ";
  return ost.str();
}

void Connection::UpdateState(uint32_t now) {
  uint32_t rtt = RttEstimate();
  LOG(LS_VERBOSE) << LogPrefix() << "UpdateState(): pings_since_last_response_="
                  << PingTimesText() << ", rtt=" << rtt << ", now=" << now;

  // Only the peer's checks keep a pair readable; received data does not extend the time.
  if (read_state_ == STATE_READABLE &&
      last_ping_received_ + kReadTimeout <= now) {
    LOG(LS_INFO) << LogPrefix() << "Unreadable after "
                 << now - last_ping_received_ << " ms without a ping,"
                 << " ms since last received response="
                 << now - last_ping_response_received_
                 << " ms since last received data=" << now - last_data_received_
                 << " rtt=" << rtt;
    set_read_state(STATE_READ_TIMEOUT);
  }

  size_t unanswered = pings_since_last_response_.size();
  // Two things must hold before a writable pair is doubted: enough pings have gone unanswered, the
  // last of that number for longer than the RTT estimate, and the oldest for longer than
  // kUnwritableDelay. The count alone would fail a pair on a burst of pings, the delay alone on a
  // few lost ones.
  if (write_state_ == STATE_WRITABLE &&
      unanswered >= kConnectionPingsBeforeUnwritable &&
      pings_since_last_response_[kConnectionPingsBeforeUnwritable - 1] + rtt <
          now &&
      pings_since_last_response_[0] + kUnwritableDelay < now) {
    LOG(LS_INFO) << LogPrefix() << "Unwritable after "
                 << kConnectionPingsBeforeUnwritable << " ping failures and "
                 << now - pings_since_last_response_[0]
                 << " ms without a response,"
                 << " ms since last received ping=" << now - last_ping_received_
                 << " ms since last received data=" << now - last_data_received_
                 << " rtt=" << rtt;
    set_write_state(STATE_WRITE_CONNECT);
  }

  // Counted from the oldest unanswered ping and not from the state change above, so a pair left
  // unchecked for long enough can pass through both steps in one call. A pair with no open ping
  // does not time out.
  if (write_state_ == STATE_WRITE_CONNECT &&
      !pings_since_last_response_.empty() &&
      pings_since_last_response_[0] + kWriteTimeout < now) {
    LOG(LS_INFO) << LogPrefix() << "Timed out after "
                 << now - pings_since_last_response_[0]
                 << " ms without a response, rtt=" << rtt;
    set_write_state(STATE_WRITE_TIMEOUT);
  }
}

void Connection::Prune() {
  if (pruned_) return;
  LOG(LS_VERBOSE) << LogPrefix() << "Connection pruned";
  // Set before the state change, because from now on incoming packets must not bring the write
  // state back.
  pruned_ = true;
  // Open checks are dropped so that a late answer cannot make the pair writable again.
  requests_.Clear();
  // The read state is left alone: the pair keeps answering the peer and is deleted only once its
  // reading has timed out as well.
  set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::Destroy() {
  LOG(LS_VERBOSE) << LogPrefix() << "Connection destroyed";
  // When the second state reaches timeout, CheckDeletion posts the delete, so the object stays
  // valid until the thread gets to that message.
  set_read_state(STATE_READ_TIMEOUT);
  set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::OnSendStunPacket(const void* data, size_t size,
                                  StunRequest* req) {
  // A failed send is only logged. The ping stays on the unanswered list, so repeated failures lead
  // to the write timeout through UpdateState.
  if (port_->SendTo(data, size, remote_candidate_.address(), false) < 0) {
    LOG(LS_WARNING) << LogPrefix() << "Failed to send STUN ping " << req->id();
  }
}

void Connection::OnConnectionRequestResponse(ConnectionRequest* req,
                                             StunMessage* /*response*/) {
  // Elapsed is signed; without the floor at 0 a negative value would turn into a huge unsigned
  // sample.
  uint32_t sample = static_cast<uint32_t>(std::max(0, req->Elapsed()));
  // Listeners run inside this call, before the average below is updated, so they still see the old
  // RTT.
  set_write_state(STATE_WRITABLE);
  LOG(LS_VERBOSE) << LogPrefix() << "Received STUN ping response " << req->id()
                  << ", pings_since_last_response_=" << PingTimesText()
                  << ", rtt=" << sample;
  // Cleared after the log line that prints it. Any answer wipes the whole list, including pings
  // that were themselves never answered.
  pings_since_last_response_.clear();
  last_ping_response_received_ = P2PTime();
  // A running average in which the new sample weighs a quarter: from 3000, a sample of 300 gives
  // (9000 + 300) / 4 = 2325. The division truncates.
  rtt_ = (3 * rtt_ + sample) / 4;
}

void Connection::OnConnectionRequestErrorResponse(ConnectionRequest* /*req*/,
                                                  StunMessage* response) {
  // A reply without an error code is treated as a global failure and so ends in the default case.
  int code = STUN_ERROR_GLOBAL_FAILURE;
  if (const StunErrorCodeAttribute* error = response->GetErrorCode()) {
    // Puts the code together again with the divisor the sender used: legacy class 1, number 174 is
    // 1 * 256 + 174 = 430.
    code = error->eclass() * PortErrorDivisor(port_->IceProtocol()) +
           error->number();
  }
  switch (code) {
    // These may pass, for instance when the peer has not yet received our credentials, so the pair
    // keeps its state and later pings try again.
    case STUN_ERROR_UNAUTHORIZED:
    case STUN_ERROR_UNKNOWN_ATTRIBUTE:
    case STUN_ERROR_STALE_CREDENTIALS:
    case STUN_ERROR_SERVER_ERROR:
      break;
    case STUN_ERROR_ROLE_CONFLICT:
      // We are about to lose the controlling role, and only that role may nominate.
      if (port_->Role() == ROLE_CONTROLLING) use_candidate_attr_ = false;
      port_->SignalRoleConflict();
      break;
    default:
      LOG(LS_ERROR) << LogPrefix()
                    << "Received STUN error response, code=" << code
                    << "; killing connection";
      // Gives up writing at once. The pair is deleted only if its reading has timed out too.
      set_write_state(STATE_WRITE_TIMEOUT);
      break;
  }
}

void Connection::OnConnectionRequestTimeout(ConnectionRequest* req) {
  // A lost check changes no state here; UpdateState judges from the recorded ping times. The log
  // level is higher for a writable pair, where a loss is news.
  if (write_state_ == STATE_WRITABLE) {
    LOG(LS_INFO) << LogPrefix() << "Timing-out STUN ping " << req->id()
                 << " after " << req->Elapsed() << " ms";
  } else {
    LOG(LS_VERBOSE) << LogPrefix() << "Timing-out STUN ping " << req->id()
                    << " after " << req->Elapsed() << " ms";
  }
}

std::string Connection::ToString() const {
  const Candidate& local = local_candidate();
  const Candidate& remote = remote_candidate_;
  std::ostringstream ost;
  ost << "Conn[" << port_->content_name() << ":" << local.id() << ":"
      << local.component() << ":" << local.generation() << ":" << local.type()
      << ":" << local.protocol() << ":" << local.address().ToString() << "->"
      << remote.id() << ":" << remote.component() << ":" << remote.generation()
      << ":" << remote.type() << ":" << remote.protocol() << ":"
      << remote.address().ToString() << "|" << (connected_ ? "C" : "-")
      << (read_state_ == STATE_READABLE ? "R" : "-")
      << (write_state_ == STATE_WRITABLE        ? "W"
          : write_state_ == STATE_WRITE_CONNECT ? "w"
                                                : "-")
      << "|";
  // The average starts at kInitialRtt, so a dash is shown until answers have brought it below that
  // value.
  if (rtt_ < kInitialRtt) {
    ost << rtt_;
  } else {
    ost << "-";
  }
  ost << "]";
  return ost.str();
}

std::string Connection::LogPrefix() const {
  return "Jingle:" + ToString() + ": ";
}

// --- ProxyConnection -------------------------------------------------------

ProxyConnection::ProxyConnection(Port* port, size_t index,
                                 const Candidate& candidate)
    : Connection(port, index, candidate) {}

int ProxyConnection::Send(const void* data, size_t size) {
  // Payload waits for an answered check: a pair that is still connecting refuses it too, though
  // pings go out in that state.
  if (write_state() != STATE_WRITABLE) {
    error_ = WSAEWOULDBLOCK;
    return -1;
  }
  // The last argument marks the packet as payload; checks and their replies pass false.
  int sent = port()->SendTo(data, size, remote_candidate().address(), true);
  // A return of 0 is handled like a failure: the port's error is stored and nothing is counted.
  if (sent > 0) {
    CountSent(static_cast<size_t>(sent));
  } else {
    error_ = port()->GetError();
  }
  return sent;
}

}  // namespace p2p
