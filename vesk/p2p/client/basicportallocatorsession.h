// One allocation of a BasicPortAllocator: for one component of one content
// it runs an AllocationSequence per usable network, keeps the ports they
// make and hands their candidates to the owner as they become usable.
// Everything runs on the network thread, the thread of GetInitialPorts.

#ifndef VESK_P2P_CLIENT_BASICPORTALLOCATORSESSION_H_
#define VESK_P2P_CLIENT_BASICPORTALLOCATORSESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/network.h"
#include "vesk/base/packetsocketfactory.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/client/basicportallocator.h"

namespace p2p {

class AllocationSequence;

class BasicPortAllocatorSession : public PortAllocatorSession,
                                  public vesk_base::MessageHandler {
 public:
  enum {
    MSG_CONFIG_START = 1,
    MSG_CONFIG_READY = 2,
    MSG_ALLOCATE = 3,
    MSG_SHAKE = 5,
    MSG_SEQUENCEOBJECTS_CREATED = 6,
  };
  static constexpr int kAllocateDelayMs = 250;
  static constexpr int kShakeMinDelayMs = 45000;
  static constexpr int kShakeMaxDelayMs = 90000;

  BasicPortAllocatorSession(BasicPortAllocator* allocator,
                            const std::string& content_name, int component,
                            const std::string& ice_ufrag,
                            const std::string& ice_pwd);
  ~BasicPortAllocatorSession() override;

  virtual BasicPortAllocator* allocator() { return allocator_; }
  vesk_base::Thread* network_thread() const { return network_thread_; }
  vesk_base::PacketSocketFactory* socket_factory() const {
    return socket_factory_;
  }

  void GetInitialPorts() override;
  void StartGettingPorts() override;
  void StopGettingPorts() override;
  bool IsGettingPorts() override { return running_; }

  // The ports made so far, in order.
  std::vector<Port*> ports() const;
  const std::vector<AllocationSequence*>& sequences() const {
    return sequences_;
  }

 protected:
  // Produces the configurations; this one builds one from the allocator.
  virtual void GetPortConfigurations();
  // Queues |config| (taken) for the network thread; may come several times,
  // the newest being used for networks allocated later.
  virtual void ConfigReady(PortConfiguration* config);

  void OnMessage(vesk_base::Message* msg) override;

 private:
  friend class AllocationSequence;
  struct PortData {
    Port* port = nullptr;
    AllocationSequence* sequence = nullptr;
    bool ready = false;
    // Its address error has been taken off the sequence's expected count.
    bool failed = false;
  };

  void OnConfigReady(PortConfiguration* config);
  void OnAllocate();
  void DoAllocate();
  void OnNetworksChanged();
  void OnAllocationSequenceObjectsCreated();
  void DisableEquivalentPhases(vesk_base::Network* network,
                               PortConfiguration* config, uint32_t* flags);
  void AddAllocatedPort(Port* port, AllocationSequence* seq,
                        uint32_t preference, bool prepare_address);
  void OnAddressReady(Port* port);
  void OnAddressError(Port* port);
  void OnRedundantAddress(Port* port);
  void OnProtocolEnabled(AllocationSequence* seq, ProtocolType proto);
  void OnPortDestroyed(Port* port);
  void OnConnectionCreated(Port* port, Connection* conn);
  void OnConnectionStateChange(Connection* conn);
  void OnShake();
  void MaybeSignalCandidatesAllocationDone();
  void OnPortAllocationComplete(AllocationSequence* seq);
  PortData* FindPort(Port* port);
  PortConfiguration* GetConfig() const;
  static int ShakeDelay();

  BasicPortAllocator* allocator_;
  vesk_base::Thread* network_thread_ = nullptr;
  std::unique_ptr<vesk_base::PacketSocketFactory> owned_socket_factory_;
  vesk_base::PacketSocketFactory* socket_factory_ = nullptr;
  bool allocation_started_ = false;
  bool network_manager_started_ = false;
  bool running_ = false;
  bool allocation_sequences_created_ = false;
  std::vector<PortConfiguration*> configs_;
  std::vector<AllocationSequence*> sequences_;
  std::vector<PortData> ports_;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_BASICPORTALLOCATORSESSION_H_
