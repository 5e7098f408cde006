/*
 * Runs one allocation as a chain of messages on the thread that called GetInitialPorts: build a
 * configuration, store it, then make sequences for the usable networks, repeating that last step
 * every 250 ms while running. The sequences pass their ports to AddAllocatedPort, and from then on
 * port signals drive the work: candidates go to the owner and move the sequence's delivered and
 * expected counts. Allocation is reported as done when every sequence is complete. GetInitialPorts
 * has to come first, since it sets the thread and socket factory the later steps use.
 */
#include "vesk/p2p/client/basicportallocatorsession.h"

#include <algorithm>

#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/p2p/base/relayport.h"
#include "vesk/p2p/client/allocationsequence.h"

namespace p2p {

namespace {
// Holds a configuration on its way to the network thread.
struct ConfigMessageData : public vesk_base::MessageData {
  // Owns the configuration until OnMessage takes it out; if the data is deleted before that, the
  // configuration goes with it.
  explicit ConfigMessageData(PortConfiguration* c) : config(c) {}
  ~ConfigMessageData() override { delete config; }
  PortConfiguration* config;
};
}  // namespace

BasicPortAllocatorSession::BasicPortAllocatorSession(
    BasicPortAllocator* allocator, const std::string& content_name,
    int component, const std::string& ice_ufrag, const std::string& ice_pwd)
    : PortAllocatorSession(content_name, component, ice_ufrag, ice_pwd,
                           allocator->flags()),
      allocator_(allocator) {
  // Connected before watching starts, so that a change reported at once is not missed.
  allocator_->network_manager()->SignalNetworkListChanged.connect(
      this, &BasicPortAllocatorSession::OnNetworksChanged);
  allocator_->network_manager()->StartWatching();
}

BasicPortAllocatorSession::~BasicPortAllocatorSession() {
  allocator_->network_manager()->StopWatching();
  // Queued messages would otherwise reach a deleted handler. The thread is null when
  // GetInitialPorts was never called.
  if (network_thread_) network_thread_->Clear(this);
  // The list is emptied before the ports are deleted, so a handler that runs meanwhile finds no
  // entry in FindPort and returns.
  std::vector<PortData> ports = std::move(ports_);
  ports_.clear();
  for (PortData& data : ports) {
    // Without this, deleting the port could call back into OnPortDestroyed.
    data.port->SignalDestroyed.disconnect(this);
    delete data.port;
  }
  for (PortConfiguration* config : configs_) delete config;
  for (AllocationSequence* seq : sequences_) delete seq;
}

std::vector<Port*> BasicPortAllocatorSession::ports() const {
  std::vector<Port*> out;
  for (const PortData& data : ports_) out.push_back(data.port);
  return out;
}

int BasicPortAllocatorSession::ShakeDelay() {
  // The +1 makes the upper end reachable: 90000 - 45000 + 1 = 45001, the remainder is 0 to 45000
  // and the result 45000 to 90000 ms.
  const uint32_t range = kShakeMaxDelayMs - kShakeMinDelayMs + 1;
  return kShakeMinDelayMs +
         static_cast<int>(vesk_base::CreateRandomId() % range);
}

void BasicPortAllocatorSession::GetInitialPorts() {
  network_thread_ = vesk_base::Thread::Current();
  // A factory made here lives as long as the session; one that comes from the allocator is only
  // borrowed.
  if (!allocator_->socket_factory()) {
    owned_socket_factory_ =
        std::make_unique<vesk_base::BasicPacketSocketFactory>(network_thread_);
    socket_factory_ = owned_socket_factory_.get();
  } else {
    socket_factory_ = allocator_->socket_factory();
  }
  // Posted rather than called, so the caller can still call StartGettingPorts before anything is
  // allocated.
  network_thread_->Post(this, MSG_CONFIG_START);
  if (flags() & PORTALLOCATOR_ENABLE_SHAKER)
    network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
}

void BasicPortAllocatorSession::StartGettingPorts() {
  running_ = true;
  // Needed when restarting after a stop, which removed the repeating message. Before the first
  // OnAllocate nothing is posted here, as OnAllocate posts the repeat itself when it finds
  // running_ set.
  if (allocation_started_)
    network_thread_->PostDelayed(kAllocateDelayMs, this, MSG_ALLOCATE);
  // Reaches what was made while the session was not running. Later sequences and ports are started
  // by DoAllocate and AddAllocatedPort.
  for (AllocationSequence* seq : sequences_) seq->Start();
  for (PortData& data : ports_) data.port->Start();
}

void BasicPortAllocatorSession::StopGettingPorts() {
  running_ = false;
  // Only the repeating allocation is removed. Other messages stay queued, and the ports stay too
  // and may still report addresses.
  if (network_thread_) network_thread_->Clear(this, MSG_ALLOCATE);
  for (AllocationSequence* seq : sequences_) seq->Stop();
}

void BasicPortAllocatorSession::GetPortConfigurations() {
  auto* config = new PortConfiguration(allocator_->stun_address(), "", "");
  PortConfiguration::PortList ports;
  const std::pair<const vesk_base::SocketAddress*, ProtocolType> relays[] = {
      {&allocator_->relay_address_udp(), PROTO_UDP},
      {&allocator_->relay_address_tcp(), PROTO_TCP},
      {&allocator_->relay_address_ssl(), PROTO_SSLTCP},
  };
  // Unspecified addresses are left out: with only the UDP relay address set, the list has one
  // entry.
  for (const auto& relay : relays) {
    if (!vesk_base::IPIsUnspec(relay.first->ipaddr()))
      ports.push_back(ProtocolAddress(*relay.first, relay.second));
  }
  // Added even when the list is empty. The configuration then has a relay entry without addresses,
  // so DoAllocate does not disable the relay phase for it.
  config->AddRelay(ports, 0);
  ConfigReady(config);
}

// Needs network_thread_, so it must not be called before GetInitialPorts.
void BasicPortAllocatorSession::ConfigReady(PortConfiguration* config) {
  network_thread_->Post(this, MSG_CONFIG_READY, new ConfigMessageData(config));
}

void BasicPortAllocatorSession::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_CONFIG_START:
      GetPortConfigurations();
      break;
    case MSG_CONFIG_READY: {
      auto* data = static_cast<ConfigMessageData*>(msg->data);
      if (data && data->config) {
        OnConfigReady(data->config);
        // OnConfigReady has put the pointer into configs_; clearing it here keeps the wrapper's
        // destructor from deleting it as well.
        data->config = nullptr;
      }
      delete msg->data;
      msg->data = nullptr;
      break;
    }
    case MSG_ALLOCATE:
      OnAllocate();
      break;
    case MSG_SHAKE:
      OnShake();
      break;
    case MSG_SEQUENCEOBJECTS_CREATED:
      OnAllocationSequenceObjectsCreated();
      break;
    default:
      break;
  }
}

void BasicPortAllocatorSession::OnConfigReady(PortConfiguration* config) {
  // Older configurations are kept until the session is destroyed, because sequences made earlier
  // were given pointers to them.
  configs_.push_back(config);
  network_thread_->Post(this, MSG_ALLOCATE);
}

PortConfiguration* BasicPortAllocatorSession::GetConfig() const {
  // Null until the first configuration arrives; DoAllocate then disables STUN and relay.
  return configs_.empty() ? nullptr : configs_.back();
}

void BasicPortAllocatorSession::OnAllocate() {
  // The network list and the first allocation message may come in either order. Whichever is
  // second starts the work: here if the networks are known, in OnNetworksChanged if
  // allocation_started_ is set.
  if (network_manager_started_) DoAllocate();
  allocation_started_ = true;
  // The repeat picks up networks and configurations that arrive later. Work already covered by a
  // sequence is masked out by DisableEquivalentPhases.
  if (running_)
    network_thread_->PostDelayed(kAllocateDelayMs, this, MSG_ALLOCATE);
}

void BasicPortAllocatorSession::OnNetworksChanged() {
  network_manager_started_ = true;
  // Does not depend on running_: a sequence made while stopped is kept but not started.
  if (allocation_started_) DoAllocate();
}

void BasicPortAllocatorSession::DoAllocate() {
  constexpr uint32_t kAllKinds = PORTALLOCATOR_DISABLE_UDP |
                                 PORTALLOCATOR_DISABLE_STUN |
                                 PORTALLOCATOR_DISABLE_RELAY |
                                 PORTALLOCATOR_DISABLE_TCP;
  // Becomes true when a sequence was made or when there is nothing to make, with no networks or
  // every kind disabled. It stays false when each network was skipped, as on a repeat that finds
  // all of them covered.
  bool done = false;
  vesk_base::NetworkManager::NetworkList networks;
  allocator_->network_manager()->GetNetworkList(&networks);
  if (networks.empty()) {
    LOG(LS_WARNING) << "Machine has no networks; no ports will be allocated";
    done = true;
  }
  for (vesk_base::Network* network : networks) {
    PortConfiguration* config = GetConfig();
    uint32_t sequence_flags = flags();
    // Tested on the session's own flags, before the bits for this network are added; no other
    // network could change the result, hence break and not continue.
    if ((sequence_flags & kAllKinds) == kAllKinds) {
      done = true;
      break;
    }
    if (!config || config->stun_address.IsNil())
      sequence_flags |= PORTALLOCATOR_DISABLE_STUN;
    if (!config || config->relays.empty())
      sequence_flags |= PORTALLOCATOR_DISABLE_RELAY;
    // A network with no address yet gets no sequence: its address is read
    // below and by every port the sequence makes, and there is none to read.
    if (network->GetIPs().empty()) continue;
    // The first address alone decides the family of the network.
    if (network->GetIPs()[0].family() == vesk_base::kAfInet6 &&
        !(sequence_flags & PORTALLOCATOR_ENABLE_IPV6)) {
      continue;
    }
    DisableEquivalentPhases(network, config, &sequence_flags);
    // This is where a repeated pass ends for a network whose remaining kinds are all covered by
    // earlier sequences.
    if ((sequence_flags & kAllKinds) == kAllKinds) continue;

    auto* sequence = new AllocationSequence(this, network, config,
                                            sequence_flags);
    // Connected before Start, so that a completion signalled from there is not missed.
    sequence->SignalPortAllocationComplete.connect(
        this, &BasicPortAllocatorSession::OnPortAllocationComplete);
    if (running_) sequence->Start();
    sequences_.push_back(sequence);
    done = true;
  }
  // Posted, so the check runs when all sequences of this pass are in sequences_ and not just some
  // of them.
  if (done) network_thread_->Post(this, MSG_SEQUENCEOBJECTS_CREATED);
}

// Each earlier sequence may set more disabling bits in the flags passed in; the loop ends early
// once all four are set, as nothing is left to take away.
void BasicPortAllocatorSession::DisableEquivalentPhases(
    vesk_base::Network* network, PortConfiguration* config, uint32_t* flags) {
  constexpr uint32_t kAllKinds = 0x0F;
  for (AllocationSequence* seq : sequences_) {
    if ((*flags & kAllKinds) == kAllKinds) break;
    seq->DisableEquivalentPhases(network, config, flags);
  }
}

void BasicPortAllocatorSession::OnAllocationSequenceObjectsCreated() {
  allocation_sequences_created_ = true;
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::AddAllocatedPort(Port* port,
                                                 AllocationSequence* seq,
                                                 uint32_t preference,
                                                 bool prepare_address) {
  port->set_content_name(content_name());
  port->set_component(component());
  port->set_preference(preference);
  port->set_generation(generation());
  if (allocator_->proxy().type != vesk_base::PROXY_TYPE_NONE)
    port->set_proxy(allocator_->user_agent(), allocator_->proxy());
  PortData data;
  data.port = port;
  data.sequence = seq;
  // Listed before the signals are connected, because the handlers look the port up and ignore one
  // they do not find.
  ports_.push_back(data);
  port->SignalAddressReady.connect(this,
                                   &BasicPortAllocatorSession::OnAddressReady);
  port->SignalConnectionCreated.connect(
      this, &BasicPortAllocatorSession::OnConnectionCreated);
  port->SignalDestroyed.connect(this,
                                &BasicPortAllocatorSession::OnPortDestroyed);
  port->SignalAddressError.connect(this,
                                   &BasicPortAllocatorSession::OnAddressError);
  if (auto* relay = dynamic_cast<RelayPort*>(port)) {
    relay->SignalRedundantAddress.connect(
        this, &BasicPortAllocatorSession::OnRedundantAddress);
  }
  LOG(LS_INFO) << "Jingle:" << port->ToString() << ": Added port to allocator";
  // Comes after the settings and connections above, so an address or error reported at once finds
  // them in place.
  if (prepare_address) port->PrepareAddress();
  if (running_) port->Start();
}

// The result points into ports_, so it holds only until a port is added or erased.
BasicPortAllocatorSession::PortData* BasicPortAllocatorSession::FindPort(
    Port* port) {
  for (PortData& data : ports_)
    if (data.port == port) return &data;
  return nullptr;
}

void BasicPortAllocatorSession::OnAddressReady(Port* port) {
  PortData* data = FindPort(port);
  // A port is taken as ready once; a repeated signal must not deliver its candidates and count
  // them again.
  if (!data || data->ready) return;
  data->ready = true;
  if (data->failed) {
    // Its earlier error had been taken off the expected count (a relay port
    // never recovers from its failure, so this is a STUN port).
    data->failed = false;
    data->sequence->AddExpected(1);
  }
  SignalPortReady(this, port);
  std::vector<Candidate> candidates;
  // Candidates whose protocol is not enabled yet are held back until OnProtocolEnabled. A relay
  // port can thus be ready with UDP, TCP and SSLTCP candidates while only the UDP ones go out.
  for (const Candidate& c : port->candidates()) {
    ProtocolType proto;
    if (StringToProto(c.protocol(), &proto) &&
        data->sequence->ProtocolEnabled(proto)) {
      candidates.push_back(c);
    }
  }
  if (!candidates.empty()) {
    SignalCandidatesReady(this, candidates);
    data->sequence->AddDelivered(static_cast<int>(candidates.size()));
    MaybeSignalCandidatesAllocationDone();
  }
}

// Hands out what OnAddressReady held back for this protocol, from ports of this sequence only. A
// port that is not ready yet is left to OnAddressReady, which filters by the protocols enabled by
// then.
void BasicPortAllocatorSession::OnProtocolEnabled(AllocationSequence* seq,
                                                  ProtocolType proto) {
  std::vector<Candidate> candidates;
  for (const PortData& data : ports_) {
    if (!data.ready || data.sequence != seq) continue;
    for (const Candidate& c : data.port->candidates()) {
      ProtocolType cproto;
      if (StringToProto(c.protocol(), &cproto) && cproto == proto)
        candidates.push_back(c);
    }
  }
  if (!candidates.empty()) {
    SignalCandidatesReady(this, candidates);
    seq->AddDelivered(static_cast<int>(candidates.size()));
    MaybeSignalCandidatesAllocationDone();
  }
}

void BasicPortAllocatorSession::OnAddressError(Port* port) {
  PortData* data = FindPort(port);
  if (!data) return;
  // The design lowers the expected count by one for each error of a port
  // that is not a relay port, and leaves relay ports out. A port that keeps
  // failing (a STUN port retrying) would then lower it again and again, and
  // a failed relay port would hold up "allocation done" for good. Here a
  // port counts once, and only while it has delivered nothing; a relay port
  // fails only when every server address failed, so none of its candidates
  // will come (those it was configured with and the one it would have been
  // allocated) and all of them are taken off.
  if (!data->ready && !data->failed) {
    data->failed = true;
    // A relay port with three configured addresses takes 3 + 1 = 4 off the expected count, any
    // other port 1.
    const int lost = port->type() == kRelayPortType
                         ? static_cast<int>(port->candidates().size()) + 1
                         : 1;
    data->sequence->AddExpected(-lost);
  }
  // A lower expected count can complete the sequence with no further candidate, so the check is
  // needed here too.
  MaybeSignalCandidatesAllocationDone();
}

// Each relay port is expected to bring its configured addresses and the one
// the relay allocates. When the allocated address equals a configured one,
// the port adds no candidate for it (it reports that through its redundant
// address signal). By the design the expected count stays as it was, so the
// sequence never reaches its done state and "allocation done" never comes:
// the owner would wait for a candidate that cannot arrive. The count is
// lowered by the one candidate that will not come instead.
void BasicPortAllocatorSession::OnRedundantAddress(Port* port) {
  PortData* data = FindPort(port);
  if (!data) return;
  data->sequence->AddExpected(-1);
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnPortAllocationComplete(
    AllocationSequence* /*seq*/) {
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::MaybeSignalCandidatesAllocationDone() {
  // Before the first pass sequences_ is empty and the loop below would find nothing incomplete.
  // Afterwards an empty list does count as done. The signal can be raised more than once, so
  // owners must accept repeats.
  if (!allocation_sequences_created_) return;
  for (AllocationSequence* seq : sequences_)
    if (!seq->IsComplete()) return;
  SignalCandidatesAllocationDone(this);
}

// Only drops the entry and does not delete the port, which is already being destroyed. The counts
// of its sequence stay as they are.
void BasicPortAllocatorSession::OnPortDestroyed(Port* port) {
  auto it = std::find_if(ports_.begin(), ports_.end(),
                         [port](const PortData& d) { return d.port == port; });
  if (it == ports_.end()) return;
  ports_.erase(it);
  LOG(LS_INFO) << "Jingle:" << port->ToString()
               << ": Removed port from allocator (" << ports_.size()
               << " remaining)";
}

void BasicPortAllocatorSession::OnConnectionCreated(Port* /*port*/,
                                                    Connection* conn) {
  conn->SignalStateChange.connect(
      this, &BasicPortAllocatorSession::OnConnectionStateChange);
}

void BasicPortAllocatorSession::OnConnectionStateChange(Connection* conn) {
  if (conn->write_state() != Connection::STATE_WRITABLE) return;
  const Candidate& local = conn->local_candidate();
  ProtocolType proto;
  // The phase whose candidate became writable. Local TCP and relay TCP count as the TCP phase,
  // relay UDP as the relay phase and relay SSLTCP as the SSLTCP phase; the rest, STUN candidates
  // included, stay at UDP. New sequences use the best phase to shorten their steps.
  int phase = PHASE_UDP;
  if (StringToProto(local.protocol(), &proto)) {
    if (local.type() == kLocalPortType) {
      if (proto == PROTO_TCP) phase = PHASE_TCP;
    } else if (local.type() == kRelayPortType) {
      phase = proto == PROTO_UDP   ? PHASE_RELAY
              : proto == PROTO_TCP ? PHASE_TCP
                                   : PHASE_SSLTCP;
    }
  }
  allocator_->AddWritablePhase(phase);
}

void BasicPortAllocatorSession::OnShake() {
  LOG(LS_INFO) << ">>>>> SHAKE <<<<< >>>>> SHAKE <<<<< >>>>> SHAKE <<<<<";
  std::vector<Port*> ports;
  std::vector<Connection*> connections;
  // Pointers are gathered first and destroyed afterwards, since destroying a connection may change
  // the containers being walked.
  for (const PortData& data : ports_) {
    if (!data.ready) continue;
    ports.push_back(data.port);
    for (const auto& entry : data.port->connections())
      connections.push_back(entry.second);
  }
  LOG(LS_INFO) << ">>>>> Destroying " << ports.size() << " ports and "
               << connections.size() << " connections";
  // No port is destroyed directly; a port without connections goes by its own idle handling.
  for (Connection* conn : connections) conn->Destroy();
  // A stopped session keeps shaking until a round finds no ready port.
  if (running_ || !ports.empty() || !connections.empty())
    network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
}

}  // namespace p2p
