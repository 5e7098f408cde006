/*
 * Pairs local ports with remote candidates and picks the connection that carries the channel's
 * packets. A granted signalling request starts an allocator session; its ports and the remote
 * candidates, which may come in either order, meet in CreateConnection. New connections are sorted
 * at once, while state changes post a sort, which ranks the connections, switches the best one,
 * prunes and then sets the channel's state. A ping message that posts itself again keeps the
 * connection states up to date.
 */
#include "vesk/p2p/base/p2ptransportchannel.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "vesk/base/crc32.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/p2p/base/p2ptime.h"
#include "vesk/p2p/base/transport.h"

namespace p2p {

using vesk_base::SocketAddress;

namespace {

// The type-preference byte of a candidate's priority.
uint32_t ChannelTypePreference(const Candidate& c) {
  // A priority of 0x7E000000 gives 126; the lower 24 bits play no part in the ranking.
  return c.priority() >> 24;
}

}  // namespace

// The thread that runs the constructor becomes the one that receives the sort and ping messages,
// so the channel has to be created on the worker thread.
P2PTransportChannel::P2PTransportChannel(const std::string& content_name,
                                         int component, Transport* transport,
                                         PortAllocator* allocator)
    : TransportChannelImpl(content_name, component),
      transport_(transport),
      allocator_(allocator),
      worker_thread_(vesk_base::Thread::Current()) {}

// The sessions go first, while the other members still exist, so that a signal raised during their
// destruction still finds valid port and connection lists.
P2PTransportChannel::~P2PTransportChannel() { allocator_sessions_.clear(); }

std::string P2PTransportChannel::ToString() const {
  std::ostringstream ost;
  // For content "audio" and component 1, a channel that is readable but not writable prints as
  // Channel[audio|1|R_].
  ost << "Channel[" << content_name() << "|" << component() << "|"
      << (readable() ? "R" : "_") << (writable() ? "W" : "_") << "]";
  return ost.str();
}

std::string P2PTransportChannel::LogPrefix() const {
  return "Jingle:" + ToString() + ": ";
}

// --- Order -----------------------------------------------------------------

int P2PTransportChannel::CompareConnectionCandidates(const Connection* a,
                                                     const Connection* b) {
  // Products of the type preferences, scaled by (1/127)^2 as a double; the
  // order is that of the integer products.
  const double kScale = static_cast<float>(1.0 / 16129.0);
  // Preferences 126 and 100 give 12600, about 0.78 after scaling, and beat 100 and 100 with 10000,
  // about 0.62. The product is the same whichever side holds the higher preference.
  double a_pref = ChannelTypePreference(a->local_candidate()) *
                  ChannelTypePreference(a->remote_candidate()) * kScale;
  double b_pref = ChannelTypePreference(b->local_candidate()) *
                  ChannelTypePreference(b->remote_candidate()) * kScale;
  if (a_pref > b_pref) return 1;
  if (a_pref < b_pref) return -1;
  // The younger generation wins.
  int64_t a_gen = static_cast<int64_t>(a->remote_candidate().generation()) +
                  a->port()->generation();
  // Both sums are formed in 64 bits, so large generations do not wrap around and make a young pair
  // look old.
  int64_t b_gen = static_cast<int64_t>(b->remote_candidate().generation()) +
                  b->port()->generation();
  if (a_gen > b_gen) return 1;
  if (a_gen < b_gen) return -1;
  return 0;
}

int P2PTransportChannel::CompareConnections(const Connection* a,
                                            const Connection* b) {
  // The write state outweighs every preference. The smaller enumerator counts as the better one,
  // so the order of that enum is part of the ranking.
  if (a->write_state() < b->write_state()) return 1;
  if (a->write_state() > b->write_state()) return -1;
  return CompareConnectionCandidates(a, b);
}

bool P2PTransportChannel::ShouldSwitch(Connection* a_conn,
                                       Connection* b_conn) const {
  if (a_conn == b_conn) return false;
  // Exactly one of the two is null here: either there is a first connection to take up, or the
  // list has run empty and the old one must be given up.
  if (!a_conn || !b_conn) return true;
  int cmp = CompareConnections(a_conn, b_conn);
  if (cmp > 0) return false;
  if (cmp < 0) return true;
  return static_cast<double>(b_conn->rtt()) <=
         static_cast<double>(a_conn->rtt()) + kMinImprovementMs;
}

// --- Sorting ---------------------------------------------------------------

void P2PTransportChannel::RequestSort() {
  // The flag stands for a sort already in the queue, so a burst of state changes leads to one sort
  // and not to one for each change.
  if (sort_dirty_) return;
  worker_thread_->Post(this, kMsgSort);
  sort_dirty_ = true;
}

void P2PTransportChannel::UpdateConnectionStates() {
  // One reading of the clock serves the whole pass, so all connections are judged at the same
  // moment.
  uint32_t now = P2PTime();
  // A state change only posts a sort, so the list stays as it is here.
  for (Connection* conn : connections_) conn->UpdateState(now);
}

void P2PTransportChannel::SortConnections() {
  // Runs before the flag is cleared: when this sort came from the queue, state changes found here
  // are covered by it and post no further one. Changes from the pruning below find the flag clear
  // and do post.
  UpdateConnectionStates();
  sort_dirty_ = false;

  std::set<vesk_base::Network*> networks;
  for (Connection* conn : connections_)
    networks.insert(conn->port()->Network());

  // The best connection comes first, with the lower round-trip time deciding between equals. Being
  // stable, the sort leaves full ties in their former order, so they do not change places from one
  // run to the next.
  std::stable_sort(connections_.begin(), connections_.end(),
                   [](const Connection* a, const Connection* b) {
                     int cmp = CompareConnections(a, b);
                     if (cmp != 0) return cmp > 0;
                     return a->rtt() < b->rtt();
                   });
  LOG(LS_VERBOSE) << "Sorting available connections:";
  for (Connection* conn : connections_) LOG(LS_VERBOSE) << conn->ToString();

  Connection* top = connections_.empty() ? nullptr : connections_.front();
  // The switch comes before the pruning, which measures the other connections on a network against
  // the best one.
  if (ShouldSwitch(best_connection_, top)) SwitchBestConnectionTo(top);

  for (vesk_base::Network* network : networks) {
    Connection* premier = nullptr;
    // On its own network the best connection is the measure even if the sort put another one ahead
    // of it. Elsewhere it is the first in sorted order.
    if (best_connection_ && best_connection_->port()->Network() == network) {
      premier = best_connection_;
    } else {
      for (Connection* conn : connections_) {
        if (conn->port()->Network() == network) {
          premier = conn;
          break;
        }
      }
    }
    // Until the leading connection of a network is writable nothing there is pruned, since any of
    // the others may still be the one that works.
    if (!premier || !premier->writable()) continue;
    for (Connection* conn : connections_) {
      // Only preference and generation count here, not write state or round-trip time, and a tie
      // is pruned too. Against a leader with product 12600, one with 10000 goes, while one with
      // 15876 stays and keeps its chance even if it is not writable yet.
      if (conn != premier && conn->port()->Network() == network &&
          CompareConnectionCandidates(premier, conn) >= 0) {
        conn->Prune();
      }
    }
  }

  bool any_writable = false;
  bool any_connecting = false;
  for (Connection* conn : connections_) {
    if (conn->write_state() == Connection::STATE_WRITABLE) any_writable = true;
    if (conn->write_state() == Connection::STATE_WRITE_CONNECT) {
      any_connecting = true;
    }
  }
  // One writable connection is enough for the first case. An empty list has neither kind and is
  // handled like one whose connections have all timed out.
  if (any_writable) {
    HandleWritable();
  } else if (any_connecting) {
    HandleNotWritable();
  } else {
    HandleAllTimedOut();
  }
  // Comes last, because it compares the channel's writable flag, set by the handler above, with
  // the best connection.
  UpdateChannelState();
}

void P2PTransportChannel::SwitchBestConnectionTo(Connection* conn) {
  Connection* old = best_connection_;
  // Stored before the route change is signalled, so a handler that sends at once already uses the
  // new connection.
  best_connection_ = conn;
  // Null ends the method before the old connection is used, which matters when
  // OnConnectionDestroyed calls it for a connection that is going away.
  if (!best_connection_) {
    LOG(LS_INFO) << LogPrefix() << "No best connection";
    return;
  }
  if (old) {
    LOG(LS_INFO) << LogPrefix()
                 << "Previous best connection: " << old->ToString();
  }
  LOG(LS_INFO) << LogPrefix()
               << "New best connection: " << best_connection_->ToString();
  SignalRouteChange(this, best_connection_->remote_candidate());
  // In RFC 5245 the controlling side nominates a pair by sending USE-CANDIDATE in a check. The
  // ping goes out now, so that the peer need not wait for the next turn of the ping timer.
  if (best_connection_->port()->IceProtocol() == ICEPROTO_RFC5245 &&
      role_ == ROLE_CONTROLLING) {
    best_connection_->set_use_candidate_attr(true);
    best_connection_->Ping(P2PTime());
  }
}

void P2PTransportChannel::HandleWritable() {
  // The flag still holds the state from before this sort, so gathering is stopped only on the
  // change to writable. Setting the flag earlier would skip this step.
  if (!writable()) {
    for (const auto& session : allocator_sessions_) {
      if (session->IsGettingPorts()) session->StopGettingPorts();
    }
  }
  was_writable_ = true;
  was_timed_out_ = false;
  set_writable(true);
}

void P2PTransportChannel::HandleNotWritable() {
  // Signalling is requested on the loss of writability and not on every sort while connections are
  // still trying.
  if (was_writable_) {
    was_writable_ = false;
    RequestSignaling();
  }
  was_timed_out_ = false;
  set_writable(false);
}

void P2PTransportChannel::HandleAllTimedOut() {
  // Repeated sorts in the timed-out state ask only once. A return to connecting or writable clears
  // the flag, so a later time-out asks again.
  if (!was_timed_out_) RequestSignaling();
  was_timed_out_ = true;
  was_writable_ = false;
  set_writable(false);
}

void P2PTransportChannel::UpdateChannelState() {
  bool should_be_writable = best_connection_ && best_connection_->writable();
  if (should_be_writable != writable()) {
    LOG(LS_ERROR) << LogPrefix()
                  << "UpdateChannelState: writable state mismatch";
  }
  bool any_readable = false;
  // A single readable connection makes the channel readable, whether or not it is the best one,
  // just as OnReadPacket passes on data from each listed connection.
  for (Connection* conn : connections_) {
    if (conn->readable()) any_readable = true;
  }
  set_readable(any_readable);
}

void P2PTransportChannel::RequestSignaling() {
  // Must be set before the signal: the grant may arrive within that call, and OnSignalingReady
  // ignores a grant when nothing is awaited.
  waiting_for_signaling_ = true;
  SignalRequestSignaling(this);
}

// --- Pinging ---------------------------------------------------------------

bool P2PTransportChannel::IsPingable(Connection* conn) const {
  if (!conn->connected()) return false;
  // A writable channel leaves write-timed-out connections alone. Without a writable one, a
  // connection that has timed out for writing is still tried as long as it can be read, since the
  // peer gets through on it.
  if (writable()) {
    return conn->write_state() != Connection::STATE_WRITE_TIMEOUT;
  }
  return conn->write_state() != Connection::STATE_WRITE_TIMEOUT ||
         conn->read_state() != Connection::STATE_READ_TIMEOUT;
}

Connection* P2PTransportChannel::FindNextPingableConnection() {
  uint32_t now = P2PTime();
  // The writable best connection goes ahead of the others once its ping interval has passed, so a
  // long list cannot delay the check on the route in use.
  if (best_connection_ && best_connection_->writable() &&
      best_connection_->last_ping_sent() + kMaxBestPingInterval <= now) {
    return best_connection_;
  }
  Connection* oldest = nullptr;
  // Starts at the highest value so that an earlier ping time replaces it. Times of 300, 100 and
  // 200 select the second connection; on equal times the one nearer the front wins. If none is
  // pingable the result is null.
  uint32_t oldest_time = 0xFFFFFFFF;
  for (Connection* conn : connections_) {
    if (IsPingable(conn) && conn->last_ping_sent() < oldest_time) {
      oldest_time = conn->last_ping_sent();
      oldest = conn;
    }
  }
  return oldest;
}

void P2PTransportChannel::OnPing() {
  // Time-outs are brought up to date first, so that the choice below does not rest on old states.
  UpdateConnectionStates();
  // At most one connection is pinged in each turn, so more connections mean longer gaps between
  // the pings of each.
  if (Connection* conn = FindNextPingableConnection()) conn->Ping(P2PTime());
  // The next turn is posted from here, so a single posted message keeps the pinging going, and a
  // second one would double its rate.
  worker_thread_->PostDelayed(writable() ? kWritableDelay : kUnwritableDelay,
                              this, kMsgPing);
}

void P2PTransportChannel::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case kMsgSort:
      SortConnections();
      break;
    case kMsgPing:
      OnPing();
      break;
    default:
      break;
  }
}

// --- Sending and options ---------------------------------------------------

int P2PTransportChannel::SendPacket(const char* data, size_t len, int flags) {
  if (flags != 0) {
    error_ = kErrorInvalidArgument;
    return -1;
  }
  // Before a connection has been chosen, the caller gets the same error as from a socket that is
  // not ready, and the packet is not queued.
  if (!best_connection_) {
    error_ = WSAEWOULDBLOCK;
    return -1;
  }
  int sent = best_connection_->Send(data, len);
  // A result of zero also takes over the connection's error, not only a negative one.
  if (sent <= 0) error_ = best_connection_->GetError();
  return sent;
}

void P2PTransportChannel::LogSetOptionFailure(Port* port,
                                              vesk_base::Socket::Option opt,
                                              int value) {
  LOG(LS_WARNING) << "Jingle:" << port->ToString() << ": SetOption(" << opt
                  << ", " << value << ") failed: " << port->GetError();
}

int P2PTransportChannel::SetOption(vesk_base::Socket::Option opt, int value) {
  auto it = options_.find(opt);
  if (it == options_.end()) {
    // Kept even when there are no ports yet; OnPortReady applies the stored options to each port
    // that comes later.
    options_[opt] = value;
  } else if (it->second == value) {
    // The ports were given this value before, so it is not sent to them again.
    return 0;
  } else {
    it->second = value;
  }
  for (Port* port : ports_) {
    // A port that refuses the option is only logged. The others still get it, and the caller sees
    // success.
    if (port->SetOption(opt, value) < 0) LogSetOptionFailure(port, opt, value);
  }
  return 0;
}

bool P2PTransportChannel::GetStats(ConnectionInfos* infos) {
  infos->clear();
  for (Connection* conn : connections_) {
    ConnectionInfo info;
    info.best_connection = conn == best_connection_;
    info.writable = conn->write_state() == Connection::STATE_WRITABLE;
    info.readable = conn->read_state() == Connection::STATE_READABLE;
    info.timeout = conn->write_state() == Connection::STATE_WRITE_TIMEOUT;
    info.new_connection = !conn->reported();
    // Reading the statistics changes them: a connection shows up as new in the first report only.
    conn->set_reported(true);
    info.rtt = conn->rtt();
    info.sent_total_bytes = conn->sent_total_bytes();
    info.sent_bytes_second = conn->sent_bytes_second();
    info.recv_total_bytes = conn->recv_total_bytes();
    info.recv_bytes_second = conn->recv_bytes_second();
    info.local_candidate = conn->local_candidate();
    info.remote_candidate = conn->remote_candidate();
    info.key = conn;
    infos->push_back(info);
  }
  return true;
}

void P2PTransportChannel::SetRole(TransportRole role) {
  // Remembered as well as passed on, since OnPortReady gives it to ports that appear later.
  role_ = role;
  for (Port* port : ports_) port->SetRole(role);
}

// --- Gathering -------------------------------------------------------------

void P2PTransportChannel::Connect() {
  // If either half is missing both are replaced, so a given ufrag is never combined with a
  // generated password.
  if (ice_ufrag_.empty() || ice_pwd_.empty()) {
    LOG(LS_WARNING) << "P2PTransportChannel::Connect: The ice_ufrag_ and the "
                    << "ice_pwd_ were not set. Will generate one.";
    ice_ufrag_ = vesk_base::CreateRandomString(Port::kUfragLength);
    ice_pwd_ = vesk_base::CreateRandomString(Port::kPasswordLength);
  }
  RequestSignaling();
  worker_thread_->Post(this, kMsgPing);
}

void P2PTransportChannel::Reset() {
  allocator_sessions_.clear();
  ports_.clear();
  connections_.clear();
  best_connection_ = nullptr;
  remote_candidates_.clear();
  set_readable(false);
  set_writable(false);
  waiting_for_signaling_ = false;
  // Belongs with the clearing of the queue below: left set with no sort queued, it would make
  // RequestSort return without posting.
  sort_dirty_ = false;
  was_writable_ = false;
  // Starts as timed out, so that sorting the empty list after a reset does not ask for signalling
  // by itself.
  was_timed_out_ = true;
  // Asks again only while the transport connects its channels: the
  // transport's own reset clears that before it resets them.
  if (transport_ && transport_->connect_requested()) RequestSignaling();
  // Removes the ping message still in the queue before posting a new one; otherwise two ping loops
  // would run side by side.
  worker_thread_->Clear(this);
  worker_thread_->Post(this, kMsgPing);
}

void P2PTransportChannel::OnSignalingReady() {
  // Only an awaited grant starts a session. Two requests before one grant give one session, and a
  // second grant does nothing.
  if (!waiting_for_signaling_) return;
  waiting_for_signaling_ = false;
  AddAllocatorSession(allocator_->CreateSession(
      SessionId(), content_name(), component(), ice_ufrag_, ice_pwd_));
}

void P2PTransportChannel::AddAllocatorSession(PortAllocatorSession* session) {
  if (!session) return;
  // Taken before the session is added to the list, so the first session has generation 0, the
  // second 1, and so on.
  session->set_generation(static_cast<uint32_t>(allocator_sessions_.size()));
  allocator_sessions_.emplace_back(session);
  // Only the list is emptied; earlier sessions stay in allocator_sessions_. From here on, remote
  // candidates are paired with the new session's ports.
  ports_.clear();
  // The signals are connected before the calls below, so that ports and candidates reported during
  // those calls are not lost.
  session->SignalPortReady.connect(this, &P2PTransportChannel::OnPortReady);
  session->SignalCandidatesReady.connect(
      this, &P2PTransportChannel::OnCandidatesReady);
  session->SignalCandidatesAllocationDone.connect(
      this, &P2PTransportChannel::OnCandidatesAllocationDone);
  session->GetInitialPorts();
  session->StartGettingPorts();
}

void P2PTransportChannel::OnPortReady(PortAllocatorSession* /*session*/,
                                      Port* port) {
  // Options, protocol, role and tiebreaker are put in place before the port makes its first
  // connection further down.
  for (const auto& option : options_) {
    if (port->SetOption(option.first, option.second) < 0) {
      LogSetOptionFailure(port, option.first, option.second);
    }
  }
  port->SetIceProtocolType(protocol_type_);
  port->SetRole(role_);
  port->SetTiebreaker(tiebreaker_);
  ports_.push_back(port);
  port->SignalUnknownAddress.connect(this,
                                     &P2PTransportChannel::OnUnknownAddress);
  port->SignalDestroyed.connect(this, &P2PTransportChannel::OnPortDestroyed);
  port->SignalRoleConflict.connect(this, &P2PTransportChannel::OnRoleConflict);
  // Copies: creating connections may prune old candidates from the list.
  std::vector<RemoteCandidate> remotes = remote_candidates_;
  for (const RemoteCandidate& remote : remotes) {
    // Catches up on the candidates that came before this port. The port on which a candidate was
    // first seen is passed along so that the connection gets the right origin.
    CreateConnection(port, remote, remote.origin_port(), false);
  }
  SortConnections();
}

void P2PTransportChannel::OnCandidatesReady(
    PortAllocatorSession* /*session*/,
    const std::vector<Candidate>& candidates) {
  for (const Candidate& candidate : candidates) {
    SignalCandidateReady(this, candidate);
  }
}

void P2PTransportChannel::OnCandidatesAllocationDone(
    PortAllocatorSession* /*session*/) {
  SignalCandidatesAllocationDone(this);
}

void P2PTransportChannel::OnRoleConflict() { SignalRoleConflict(this); }

// --- Remote candidates -----------------------------------------------------

void P2PTransportChannel::OnCandidate(const Candidate& candidate) {
  // A null origin port marks a candidate that came through signalling. The result is then false
  // even if connections were made, so it is not looked at.
  CreateConnections(candidate, nullptr, false);
  SortConnections();
}

bool P2PTransportChannel::CreateConnections(const Candidate& remote,
                                            Port* origin_port, bool readable) {
  bool created = false;
  for (auto it = ports_.rbegin(); it != ports_.rend(); ++it) {
    // Connections are made on all listed ports, but only success on the origin port counts for the
    // result, since that is the port that has a request to answer.
    if (CreateConnection(*it, remote, origin_port, readable) &&
        *it == origin_port) {
      created = true;
    }
  }
  // The origin port may belong to an earlier session and so be missing from ports_. It can still
  // receive requests, so its connection is made separately.
  if (origin_port &&
      std::find(ports_.begin(), ports_.end(), origin_port) == ports_.end()) {
    if (CreateConnection(origin_port, remote, origin_port, readable)) {
      created = true;
    }
  }
  // Stored even when no connection came about, because ports that become ready later are paired
  // with the stored candidates.
  RememberRemoteCandidate(remote, origin_port);
  return created;
}

bool P2PTransportChannel::CreateConnection(Port* port, const Candidate& remote,
                                           Port* origin_port, bool readable) {
  // A port has one connection per remote address. An existing one is reused for an equivalent
  // candidate and its signals are not connected again.
  Connection* conn = port->GetConnection(remote.address());
  if (!conn) {
    // No origin port means the candidate came by message; otherwise the origin tells whether it
    // was first seen on this port or on another.
    Port::CandidateOrigin origin = !origin_port ? Port::ORIGIN_MESSAGE
                                   : origin_port == port
                                       ? Port::ORIGIN_THIS_PORT
                                       : Port::ORIGIN_OTHER_PORT;
    conn = port->CreateConnection(remote, origin);
    if (!conn) return false;
    connections_.push_back(conn);
    conn->SignalReadPacket.connect(this, &P2PTransportChannel::OnReadPacket);
    conn->SignalStateChange.connect(
        this, &P2PTransportChannel::OnConnectionStateChange);
    conn->SignalDestroyed.connect(this,
                                  &P2PTransportChannel::OnConnectionDestroyed);
    LOG(LS_INFO) << LogPrefix() << "Created connection with origin=" << origin
                 << ", (" << connections_.size() << " total)";
  } else if (!conn->remote_candidate().IsEquivalent(remote)) {
    LOG(LS_INFO) << LogPrefix() << "Attempt to change a remote candidate";
    // The address is already taken by a different candidate. The existing connection stays as it
    // is and the caller is told of the failure.
    return false;
  }
  // The request that revealed the address counts as a received ping, so the connection need not
  // wait for another to become readable.
  if (readable) conn->ReceivedPing();
  return true;
}

void P2PTransportChannel::RememberRemoteCandidate(const Candidate& remote,
                                                  Port* origin_port) {
  for (auto it = remote_candidates_.begin(); it != remote_candidates_.end();) {
    // A candidate of generation 2 removes those of 0 and 1. One that is older than the stored ones
    // removes nothing and is still added. |remote| must not refer to an element of this list, as
    // erasing would leave it dangling.
    if (it->generation() < remote.generation()) {
      LOG(LS_INFO) << "Pruning candidate from old generation: "
                   << it->address().ToString();
      it = remote_candidates_.erase(it);
    } else {
      ++it;
    }
  }
  for (const RemoteCandidate& known : remote_candidates_) {
    if (known.IsEquivalent(remote)) {
      LOG(LS_INFO) << "Duplicate candidate: " << remote.address().ToString();
      return;
    }
  }
  remote_candidates_.emplace_back(remote, origin_port);
}

void P2PTransportChannel::OnUnknownAddress(Port* port,
                                           const SocketAddress& addr,
                                           IceMessage* stun_msg,
                                           const std::string& remote_username,
                                           bool port_muxed) {
  // With a shared ufrag several candidates carry the same username, so the name alone does not
  // single one out and the address has to match too.
  bool shared = allocator_->flags() & PORTALLOCATOR_ENABLE_SHARED_UFRAG;
  const Candidate* match = nullptr;
  bool known_username = false;
  std::string remote_password;
  for (const RemoteCandidate& candidate : remote_candidates_) {
    if (candidate.username() != remote_username) continue;
    known_username = true;
    // Kept even if the address does not match, because a candidate built below for a new address
    // needs the password that goes with this username.
    remote_password = candidate.password();
    if (!shared || candidate.address() == addr) {
      match = &candidate;
      break;
    }
  }
  if (!known_username) {
    // An unknown username is answered with an error only on a port that is not muxed; on a muxed
    // one the request is left without a reply.
    if (!port_muxed) {
      port->SendBindingErrorResponse(stun_msg, addr,
                                     STUN_ERROR_STALE_CREDENTIALS,
                                     STUN_ERROR_REASON_STALE_CREDENTIALS);
    }
    return;
  }

  Candidate remote;
  if (match) {
    // A copy, so that a new address does not alter the stored entry and pruning the list later
    // cannot invalidate it.
    remote = *match;
    // The username identified the candidate, but the request came from another address than the
    // one signalled, so the connection must go to the address seen.
    if (!shared) remote.set_address(addr);
  } else {
    // The username is known but the address is not: this is a peer-reflexive candidate, put
    // together from the request and from the port that received it.
    remote.set_id(vesk_base::CreateRandomString(Port::kCandidateIdLength));
    remote.set_component(component());
    remote.set_protocol(port->preference() == kTcpPortPreference
                            ? kTcpProtocolName
                            : kUdpProtocolName);
    remote.set_address(addr);
    remote.set_priority(kPeerReflexivePriority);
    remote.set_username(remote_username);
    remote.set_password(remote_password);
    // A candidate seen through a relay port is typed as STUN; for other ports the port's own type
    // is taken over.
    std::string type =
        port->type() == kRelayPortType ? kStunPortType : port->type();
    remote.set_type(type);
    remote.set_network_name(port->Network() ? port->Network()->name()
                                            : std::string());
    remote.set_generation(0);
    // Derived from the random id just made, so that the foundation is very unlikely to equal that
    // of another candidate.
    remote.set_foundation(
        vesk_base::UpdateCrc32(0, remote.id().data(), remote.id().size()));
  }

  // True means that the receiving port now has a connection for this address, and only then is the
  // request answered with success. Connections made on other ports alone lead to the error reply.
  if (CreateConnections(remote, port, true)) {
    port->SendBindingResponse(stun_msg, addr);
    SortConnections();
  } else {
    port->SendBindingErrorResponse(stun_msg, addr, STUN_ERROR_SERVER_ERROR,
                                   STUN_ERROR_REASON_SERVER_ERROR);
  }
}

// --- Destruction and data --------------------------------------------------

void P2PTransportChannel::OnPortDestroyed(Port* port) {
  auto it = std::find(ports_.begin(), ports_.end(), port);
  // Ports of earlier sessions have already left the list, so not finding one is normal.
  if (it != ports_.end()) ports_.erase(it);
  LOG(LS_INFO) << "Removed port from p2p socket: " << ports_.size()
               << " remaining";
}

void P2PTransportChannel::OnConnectionDestroyed(Connection* conn) {
  auto it = std::find(connections_.begin(), connections_.end(), conn);
  // Taken out before the best connection is reset, so that the sort posted below cannot pick it
  // again.
  if (it != connections_.end()) connections_.erase(it);
  LOG(LS_INFO) << LogPrefix() << "Removed connection (" << connections_.size()
               << " remaining)";
  if (conn == best_connection_) {
    SwitchBestConnectionTo(nullptr);
    // The successor is chosen by a posted sort, after this signal has returned. Until a best
    // connection is set again, SendPacket reports that it would block.
    RequestSort();
  }
}

void P2PTransportChannel::OnConnectionStateChange(Connection* /*conn*/) {
  // Posted and not run directly: UpdateConnectionStates may be walking through connections_ when
  // this signal comes, and a sort would reorder the list under its loop.
  RequestSort();
}

void P2PTransportChannel::OnReadPacket(Connection* conn, const char* data,
                                       size_t len) {
  // A connection that has left the list, for instance because a reset emptied it, can no longer
  // deliver data to the channel.
  if (std::find(connections_.begin(), connections_.end(), conn) ==
      connections_.end()) {
    return;
  }
  // Data is passed on from each listed connection and not just the best one, since the peer may
  // have chosen a different route for sending.
  SignalReadPacket(this, data, len, 0);
}

}  // namespace p2p
