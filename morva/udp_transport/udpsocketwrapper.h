// One non-blocking UDP socket of the engine transport, served by the socket
// manager's workers: up to a number of receives run at once (each in its
// own buffer from a shared pool), sends go straight out.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/udp_transport/trafficcontrol.h"

namespace morva {

class UdpSocketManager;

using SocketAddress = sockaddr_storage;
using CallbackObj = void*;
using IncomingSocketCallback = void (*)(CallbackObj obj, const int8_t* buf,
                                        int32_t len, const SocketAddress* from);

class UdpSocketWrapper {
 public:
  static constexpr int32_t kBufferSize = 1600;
  static constexpr int32_t kDefaultReceiveBuffers = 8;

  // A socket added to |manager| with its handler, or null.
  static UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* manager,
                                        CallbackObj obj,
                                        IncomingSocketCallback cb, bool ipV6,
                                        bool disableGQOS);

  int32_t ChangeUniqueId(int32_t id);
  bool SetCallback(CallbackObj obj, IncomingSocketCallback cb);
  bool Bind(const SocketAddress& name);
  bool StartReceiving(uint32_t receiveBuffers);
  bool StartReceiving() { return StartReceiving(kDefaultReceiveBuffers); }
  bool StopReceiving();
  bool ValidHandle() const;
  bool SetSockopt(int32_t level, int32_t optname, const void* optval,
                  int32_t optlen);
  int32_t SetTOS(int32_t serviceType);
  int32_t SetPCP(int32_t pcp);
  // The bytes sent, or -1; a packet larger than the buffer is refused.
  int32_t SendTo(const int8_t* buf, int32_t len, const SocketAddress& to);
  // Stops new calls, waits for those in flight and deletes the socket.
  void CloseBlocking();
  bool SetQos(int32_t serviceType, int32_t tokenRate, int32_t bucketSize,
              int32_t peekBandwith, int32_t minPolicedSize,
              int32_t maxSduSize, const SocketAddress& stRemName,
              int32_t overrideDSCP);
  int32_t ReceiveBuffers() const { return receiveBuffers_.load(); }
  int GetFd() const { return fd_; }
  bool QosCapable() const { return qos_; }
  TrafficControl::Flow LastFlow() const;
  // What the last SetQos asked for.
  struct QosRequest {
    int32_t serviceType = 0, tokenRate = 0, bucketSize = 0, peakBandwidth = 0,
            minPolicedSize = 0, maxSduSize = 0, overrideDscp = 0;
  };
  QosRequest LastQosRequest() const;
  // Called by the manager's workers when the socket is readable.
  void OnReadable();
  // The local address the socket is bound to.
  bool LocalAddress(SocketAddress* out) const;

 private:
  friend class UdpSocketManager;
  UdpSocketWrapper(int32_t id, UdpSocketManager* manager, bool ipV6,
                   bool disableGQOS);
  ~UdpSocketWrapper();
  bool BeginCall();
  void EndCall();

  int32_t id_;
  UdpSocketManager* mgr_;
  std::unique_ptr<RWLockWrapper> cbLock_;
  CallbackObj obj_ = nullptr;
  IncomingSocketCallback incomingCb_ = nullptr;
  bool qos_ = true;
  int fd_ = -1;
  int family_;
  bool addedToMgr_ = false;
  std::unique_ptr<CriticalSectionWrapper> callLock_;
  std::unique_ptr<ConditionVariableWrapper> callDone_;
  int32_t callsInFlight_ = 0;
  bool callsDisabled_ = false;
  std::atomic<bool> wantsIncoming_{false};
  std::atomic<int32_t> receiveBuffers_{0};
  std::atomic<int32_t> receivesRunning_{0};
  std::unique_ptr<CriticalSectionWrapper> flowLock_;
  TrafficControl::Flow flow_;
  int32_t pcp_ = -2;
  QosRequest lastQos_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_
