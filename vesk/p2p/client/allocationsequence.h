// The phases of one allocation on one network: UDP and STUN ports first,
// then relay ports, TCP and SSL-TCP, one step a second. Phases at or below
// the best writable phase already known all run in the first step.

#ifndef VESK_P2P_CLIENT_ALLOCATIONSEQUENCE_H_
#define VESK_P2P_CLIENT_ALLOCATIONSEQUENCE_H_

#include <cstdint>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/network.h"
#include "vesk/base/signals.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/client/basicportallocator.h"

namespace p2p {

class BasicPortAllocatorSession;

class AllocationSequence : public vesk_base::MessageHandler,
                           public sig::has_slots<> {
 public:
  enum State {
    kInit = 0,
    kRunning = 1,
    kStopped = 2,
    kCompleted = 3,
  };
  static constexpr uint32_t kMsgAllocationPhase = 4;
  static constexpr int kPhaseStepDelayMs = 1000;

  // |config| may be null; the first step runs here.
  AllocationSequence(BasicPortAllocatorSession* session,
                     vesk_base::Network* network, PortConfiguration* config,
                     uint32_t flags);
  ~AllocationSequence() override;

  // Runs the later steps; a sequence that completed stays completed.
  void Start();
  void Stop();
  State state() const { return state_; }
  bool IsComplete() const {
    return state_ == kCompleted && delivered_ == expected_;
  }
  void EnableProtocol(ProtocolType proto);
  bool ProtocolEnabled(ProtocolType proto) const;
  // Adds to |flags| what this sequence already does for |network|.
  void DisableEquivalentPhases(vesk_base::Network* network,
                               PortConfiguration* config,
                               uint32_t* flags) const;

  vesk_base::Network* network() const { return network_; }
  const vesk_base::IPAddress& ip() const { return ip_; }
  PortConfiguration* config() const { return config_; }
  uint32_t flags() const { return flags_; }
  int step() const { return step_; }
  int expected() const { return expected_; }
  int delivered() const { return delivered_; }
  void AddDelivered(int count) { delivered_ += count; }
  void AddExpected(int count) { expected_ += count; }

  // (sequence)
  sig::signal1<AllocationSequence*> SignalPortAllocationComplete;

 private:
  void OnMessage(vesk_base::Message* msg) override;
  void RunStep();
  void CreateUDPPorts();
  void CreateStunPorts();
  void CreateTCPPorts();
  void CreateRelayPorts();
  std::string LogPrefix() const;

  BasicPortAllocatorSession* session_;
  vesk_base::Network* network_;
  vesk_base::IPAddress ip_;
  PortConfiguration* config_;
  State state_ = kInit;
  int step_ = 0;
  int step_of_phase_[kNumPhases];
  uint32_t flags_;
  std::vector<ProtocolType> protocols_;
  int delivered_ = 0;
  int expected_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_ALLOCATIONSEQUENCE_H_
