/*
 * Gathers the ports of one network in timed steps and hands them to the session. The constructor
 * assigns phases to steps and runs the first; Start posts a delayed message, and each message runs
 * one step and posts the next until the SSL-TCP phase completes the sequence. Along the way
 * expected_ counts the addresses the ports should deliver, and IsComplete needs delivered_ to
 * match it. The session, network and config are held as plain pointers and must stay valid while
 * steps can run; the destructor still needs the session.
 */
#include "vesk/p2p/client/allocationsequence.h"

#include <algorithm>

#include "vesk/base/logging.h"
#include "vesk/p2p/base/relayport.h"
#include "vesk/p2p/base/stunport.h"
#include "vesk/p2p/base/tcpport.h"
#include "vesk/p2p/base/udpport.h"
#include "vesk/p2p/client/basicportallocatorsession.h"

namespace p2p {

namespace {
// Indexed by AllocationPhase, so the order has to follow that enum.
const char* const kPhaseNames[kNumPhases] = {"Udp", "Relay", "Tcp", "SslTcp"};
}  // namespace

// Just the network's first address is used, copied now, or an empty one if it has none. The first
// step runs while state_ is still kInit, so it schedules nothing. If it completes the sequence,
// nobody can have connected to SignalPortAllocationComplete yet.
AllocationSequence::AllocationSequence(BasicPortAllocatorSession* session,
                                       vesk_base::Network* network,
                                       PortConfiguration* config,
                                       uint32_t flags)
    : session_(session),
      network_(network),
      ip_(network->GetIPs().empty() ? vesk_base::IPAddress()
                                    : network->GetIPs()[0]),
      config_(config),
      flags_(flags) {
  // Phases up to the best writable one share step 0 and the rest follow one by one. With none
  // known, -1 is raised to 0 and the steps are 0, 1, 2, 3; with the relay phase (1) they are 0, 0,
  // 1, 2; with 3 they are all 0.
  const int last = std::max(session_->allocator()->best_writable_phase(), 0);
  for (int phase = 0; phase < kNumPhases; ++phase)
    step_of_phase_[phase] = std::max(phase - last, 0);
  RunStep();
}

AllocationSequence::~AllocationSequence() {
  // Without a message id this drops whatever is queued for this object, which the thread would
  // otherwise deliver after its destruction.
  session_->network_thread()->Clear(this);
}

std::string AllocationSequence::LogPrefix() const {
  return "Jingle:" + network_->ToString() + ": ";
}

void AllocationSequence::Start() {
  // The design always sets running and schedules the next step. Every phase
  // may have run at construction already (a best writable phase of 3); a
  // completed sequence is left completed, or it would count as unfinished
  // and step on with nothing to do.
  if (state_ == kCompleted) return;
  state_ = kRunning;
  // Step 0 ran in the constructor, so this is for the step after it. After a Stop the sequence
  // goes on from where it was, as step_ is kept.
  session_->network_thread()->PostDelayed(kPhaseStepDelayMs, this,
                                          kMsgAllocationPhase);
}

void AllocationSequence::Stop() {
  state_ = kStopped;
  session_->network_thread()->Clear(this, kMsgAllocationPhase);
}

void AllocationSequence::OnMessage(vesk_base::Message* msg) {
  if (msg->id == kMsgAllocationPhase) RunStep();
}

void AllocationSequence::RunStep() {
  for (int phase = 0; phase < kNumPhases; ++phase) {
    if (step_of_phase_[phase] != step_) continue;
    LOG(LS_INFO) << LogPrefix() << "Allocation Phase=" << kPhaseNames[phase]
                 << " (Step=" << step_ << ")";
    switch (phase) {
      case PHASE_UDP:
        CreateUDPPorts();
        CreateStunPorts();
        // Enabled even when the flags or a failed socket left the phase without ports.
        EnableProtocol(PROTO_UDP);
        break;
      case PHASE_RELAY:
        CreateRelayPorts();
        break;
      case PHASE_TCP:
        CreateTCPPorts();
        EnableProtocol(PROTO_TCP);
        break;
      case PHASE_SSLTCP:
        // The last phase makes no ports and ends the sequence. The state is set first, so the
        // session already sees kCompleted when EnableProtocol calls it.
        state_ = kCompleted;
        EnableProtocol(PROTO_SSLTCP);
        break;
    }
  }
  ++step_;
  if (state_ == kCompleted) {
    session_->network_thread()->Clear(this, kMsgAllocationPhase);
    SignalPortAllocationComplete(this);
    return;
  }
  // In kInit or kStopped no further step is posted; Start has to do it.
  if (state_ == kRunning) {
    session_->network_thread()->PostDelayed(kPhaseStepDelayMs, this,
                                            kMsgAllocationPhase);
  }
}

void AllocationSequence::EnableProtocol(ProtocolType proto) {
  // A repeat is ignored, so the session hears of a protocol once. It is recorded before the call,
  // so ProtocolEnabled is already true inside OnProtocolEnabled.
  if (ProtocolEnabled(proto)) return;
  protocols_.push_back(proto);
  session_->OnProtocolEnabled(this, proto);
}

bool AllocationSequence::ProtocolEnabled(ProtocolType proto) const {
  return std::find(protocols_.begin(), protocols_.end(), proto) !=
         protocols_.end();
}

void AllocationSequence::DisableEquivalentPhases(vesk_base::Network* network,
                                                 PortConfiguration* config,
                                                 uint32_t* flags) const {
  // A changed first address disables nothing, because the ports here are bound to the old one and
  // the new address needs its own.
  if (network != network_ || network->GetIPs().empty() ||
      !(network->GetIPs()[0] == ip_)) {
    return;
  }
  *flags |= PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_TCP;
  // Host ports do not depend on the config, but STUN and relay ports do. A different STUN server
  // keeps its phase enabled; any relay in this sequence's config disables the relay phase, without
  // comparing the relay lists.
  if (config_ && config) {
    if (config_->stun_address == config->stun_address)
      *flags |= PORTALLOCATOR_DISABLE_STUN;
    if (!config_->relays.empty()) *flags |= PORTALLOCATOR_DISABLE_RELAY;
  }
}

void AllocationSequence::CreateUDPPorts() {
  if (flags_ & PORTALLOCATOR_DISABLE_UDP) {
    LOG(LS_VERBOSE) << "AllocationSequence: UDP ports disabled, skipping.";
    return;
  }
  BasicPortAllocator* allocator = session_->allocator();
  Port* port = UDPPort::Create(session_->network_thread(),
                               session_->socket_factory(), network_, ip_,
                               allocator->min_port(), allocator->max_port(),
                               session_->username(), session_->password());
  // A port that could not be made is not counted, or IsComplete would wait for an address that
  // never comes. The count goes up before the hand-over, so a delivery cannot get ahead of it.
  if (port) {
    ++expected_;
    session_->AddAllocatedPort(port, this, kUdpPortPreference, true);
  }
}

void AllocationSequence::CreateStunPorts() {
  if (flags_ & PORTALLOCATOR_DISABLE_STUN) {
    LOG(LS_VERBOSE) << "AllocationSequence: STUN ports disabled, skipping.";
    return;
  }
  if (!config_ || config_->stun_address.IsNil()) {
    LOG(LS_WARNING) << "AllocationSequence: No STUN server configured, "
                       "skipping.";
    return;
  }
  BasicPortAllocator* allocator = session_->allocator();
  Port* port = StunPort::Create(
      session_->network_thread(), session_->socket_factory(), network_, ip_,
      allocator->min_port(), allocator->max_port(), session_->username(),
      session_->password(), config_->stun_address);
  if (port) {
    ++expected_;
    session_->AddAllocatedPort(port, this, kStunPortPreference, true);
  }
}

void AllocationSequence::CreateTCPPorts() {
  if (flags_ & PORTALLOCATOR_DISABLE_TCP) {
    LOG(LS_VERBOSE) << "AllocationSequence: TCP ports disabled, skipping.";
    return;
  }
  BasicPortAllocator* allocator = session_->allocator();
  Port* port = TCPPort::Create(
      session_->network_thread(), session_->socket_factory(), network_, ip_,
      allocator->min_port(), allocator->max_port(), session_->username(),
      session_->password(), allocator->allow_tcp_listen());
  if (port) {
    ++expected_;
    session_->AddAllocatedPort(port, this, kTcpPortPreference, true);
  }
}

void AllocationSequence::CreateRelayPorts() {
  if (flags_ & PORTALLOCATOR_DISABLE_RELAY) {
    LOG(LS_VERBOSE) << "AllocationSequence: Relay ports disabled, skipping.";
    return;
  }
  if (!config_ || config_->relays.empty()) {
    LOG(LS_WARNING) << "AllocationSequence: No relay server configured, "
                       "skipping.";
    return;
  }
  BasicPortAllocator* allocator = session_->allocator();
  for (const PortConfiguration::RelayServer& relay : config_->relays) {
    // Relay ports take the username and password of the config, where the other ports take the
    // session's.
    RelayPort* port = RelayPort::Create(
        session_->network_thread(), session_->socket_factory(), network_, ip_,
        allocator->min_port(), allocator->max_port(), config_->username,
        config_->password);
    // One failed relay adds nothing to expected_ and does not stop the others.
    if (!port) continue;
    // Unlike the other phases this passes false and calls PrepareAddress itself below, once the
    // port knows its servers.
    session_->AddAllocatedPort(
        port, this, kRelayPortPreference + static_cast<uint32_t>(relay.pref_modifier),
        false);
    for (const ProtocolAddress& addr : relay.ports) {
      port->AddServerAddress(addr);
      // One for each server address, and one more after the loop: a relay with three addresses
      // adds 3 + 1 = 4.
      ++expected_;
      port->AddExternalAddress(addr, false);
    }
    // The address the relay allocates; a relay port that runs out of server
    // addresses takes it back through its address error.
    ++expected_;
    port->PrepareAddress();
  }
}

}  // namespace p2p
