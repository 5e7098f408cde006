// A non-blocking UDP socket served by the socket manager: a number of
// receives stay posted (each holding a context from the manager's pool) and
// the worker that finds the socket readable fills one, calls the handler and
// posts it again. Sends go straight out from a pooled context.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKET2WINDOWS_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKET2WINDOWS_H_

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "morva/system/atomic32.h"
#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/udp_transport/iocontextpool.h"
#include "morva/udp_transport/trafficcontrol.h"
#include "morva/udp_transport/udpsocketwrapper.h"

namespace morva {

class TrafficControlWindows;
class UdpSocket2ManagerWindows;

class UdpSocket2Windows : public UdpSocketWrapper {
 public:
  UdpSocket2Windows(int32_t id, UdpSocketManager* mgr, bool ipV6 = false,
                    bool disableGQOS = false);

  int32_t ChangeUniqueId(int32_t id) override;
  bool SetCallback(CallbackObj obj, IncomingSocketCallback cb) override;
  bool Bind(const SocketAddress& name) override;
  bool StartReceiving(uint32_t receiveBuffers) override;
  bool StartReceiving() override {
    return StartReceiving(kDefaultReceiveBuffers);
  }
  bool StopReceiving() override;
  bool ValidHandle() override;
  bool SetSockopt(int32_t level, int32_t optname, const void* optval,
                  int32_t optlen) override;
  int32_t SetTOS(int32_t serviceType) override;
  int32_t SetPCP(int32_t pcp) override;
  // A packet larger than a context's buffer is refused (-1), never cut.
  int32_t SendTo(const int8_t* buf, int32_t len,
                 const SocketAddress& to) override;
  void CloseBlocking() override;
  bool SetQos(int32_t serviceType, int32_t tokenRate, int32_t bucketSize,
              int32_t peekBandwith, int32_t minPolicedSize, int32_t maxSduSize,
              const SocketAddress& stRemName, int32_t overrideDSCP) override;
  int32_t ReceiveBuffers() override { return receiveBuffers_.Value(); }
  int GetFd() override { return socket_; }

  bool QosCapable() const { return qos_; }
  // The traffic-control flow in use (null without one) and its size.
  const TcGenFlow* FlowRecord(uint32_t* size = nullptr) const;

  // For the manager's workers.
  bool BeginCall();
  void CompleteCall();
  void OnReadable();

 private:
  ~UdpSocket2Windows() override;

  bool LocalAddress(SocketAddress* out);
  int32_t PostRecv(IoContext* pIoContext);
  void IOCompleted(IoContext* pIoContext, int32_t ioSize, int32_t error);
  IoContext* TakePosted();
  void ArmIfPosted();
  int32_t SetTrafficControl(int32_t dscp, int32_t pcp,
                            const SocketAddress* name,
                            const TcFlowSpec* send = nullptr,
                            const TcFlowSpec* recv = nullptr);
  void DeleteFlow();

  int32_t id_;
  std::unique_ptr<RWLockWrapper> ptrCbRWLock_;
  IncomingSocketCallback incomingCb_ = nullptr;
  CallbackObj obj_ = nullptr;
  bool qos_ = true;
  int socket_ = -1;
  int iProtocol_;
  UdpSocket2ManagerWindows* mgr_;
  int32_t outstandingCalls_ = 0;
  bool addedToMgr_ = false;
  std::unique_ptr<CriticalSectionWrapper> ptrDestRWLock_;
  std::unique_ptr<ConditionVariableWrapper> ptrDeleteCond_;
  bool safeTodelete_ = false;
  bool outstandingCallsDisabled_ = false;
  std::unique_ptr<RWLockWrapper> ptrSocketRWLock_;
  // The posted receives that no worker holds now.
  std::unique_ptr<CriticalSectionWrapper> postedLock_;
  std::vector<IoContext*> posted_;
  bool waitingForPost_ = false;
  // Traffic control.
  void* clientHandle_ = nullptr;
  void* flowHandle_ = nullptr;
  void* filterHandle_ = nullptr;
  TcGenFlow* flow_ = nullptr;
  uint32_t flowSize_ = 0;
  TrafficControlWindows* gtc_ = nullptr;
  int32_t pcp_ = -2;
  Atomic32 receiveBuffers_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKET2WINDOWS_H_
