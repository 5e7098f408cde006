#include "morva/udp_transport/udpsocketwrapper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "morva/system/trace.h"
#include "morva/udp_transport/udpsocketmanager.h"

namespace morva {

UdpSocketWrapper* UdpSocketWrapper::CreateSocket(int32_t id,
                                                 UdpSocketManager* manager,
                                                 CallbackObj obj,
                                                 IncomingSocketCallback cb,
                                                 bool ipV6, bool disableGQOS) {
  Trace::Add(kTraceMemory, kTraceTransport, id,
             "UdpSocketWrapper::CreateSocket");
  if (manager == nullptr) return nullptr;
  UdpSocketWrapper* s = new UdpSocketWrapper(id, manager, ipV6, disableGQOS);
  if (!s->ValidHandle() || !s->SetCallback(obj, cb)) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "UdpSocketWrapper::CreateSocket failed to ser callback");
    s->CloseBlocking();
    return nullptr;
  }
  return s;
}

UdpSocketWrapper::UdpSocketWrapper(int32_t id, UdpSocketManager* manager,
                                   bool ipV6, bool disableGQOS)
    : id_(id),
      mgr_(manager),
      cbLock_(RWLockWrapper::CreateRWLock()),
      family_(ipV6 ? AF_INET6 : AF_INET),
      callLock_(CriticalSectionWrapper::CreateCriticalSection()),
      callDone_(ConditionVariableWrapper::CreateConditionVariable()),
      flowLock_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceTransport, id_,
             "UdpSocket2Windows::UdpSocket2Windows()");
  // No protocol here signals QoS: the plain path.
  static_cast<void>(disableGQOS);
  Trace::Add(kTraceError, kTraceTransport, id_,
             "UdpSocket2Windows::UdpSocket2Windows(), SOCKET_ERROR_NO_QOS, "
             "!bProtocolFound");
  qos_ = false;
  fd_ = socket(family_, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::UdpSocket2Windows(), INVALID_SOCKET, "
               "WSAerror: %d",
               errno);
  }
}

UdpSocketWrapper::~UdpSocketWrapper() {
  Trace::Add(kTraceMemory, kTraceTransport, id_,
             "UdpSocket2Windows::~UdpSocket2Windows()");
  if (fd_ >= 0) close(fd_);
}

int32_t UdpSocketWrapper::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

bool UdpSocketWrapper::SetCallback(CallbackObj obj, IncomingSocketCallback cb) {
  cbLock_->AcquireLockExclusive();
  obj_ = obj;
  incomingCb_ = cb;
  cbLock_->ReleaseLockExclusive();
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows(%d)::SetCallback ", id_);
  if (addedToMgr_) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SetCallback alreadey added", id_);
    return false;
  }
  if (!mgr_->AddSocket(this)) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SetCallback error adding me to mgr",
               id_);
    return false;
  }
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows(%d)::SetCallback socket added to manager",
             id_);
  addedToMgr_ = true;
  return true;
}

bool UdpSocketWrapper::ValidHandle() const { return fd_ >= 0; }

bool UdpSocketWrapper::Bind(const SocketAddress& name) {
  if (!ValidHandle()) return false;
  const socklen_t length = name.ss_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                      : sizeof(sockaddr_in);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&name), length) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::Bind() WSAerror: %d", errno);
    return false;
  }
  return true;
}

bool UdpSocketWrapper::LocalAddress(SocketAddress* out) const {
  socklen_t length = sizeof(*out);
  std::memset(out, 0, sizeof(*out));
  return ValidHandle() &&
         getsockname(fd_, reinterpret_cast<sockaddr*>(out), &length) == 0;
}

bool UdpSocketWrapper::StartReceiving(uint32_t receiveBuffers) {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows(%d)::StartReceiving(%d)", id_, receiveBuffers);
  wantsIncoming_ = true;
  // Receives in flight at once; more than asked are never taken back.
  const int32_t want = static_cast<int32_t>(
      std::min<uint32_t>(receiveBuffers, 1024));
  if (want > receiveBuffers_) receiveBuffers_ = want;
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "Socket receiving using:%d number of buffers",
             receiveBuffers_.load());
  return true;
}

bool UdpSocketWrapper::StopReceiving() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows::StopReceiving()");
  wantsIncoming_ = false;
  return true;
}

bool UdpSocketWrapper::SetSockopt(int32_t level, int32_t optname,
                                  const void* optval, int32_t optlen) {
  if (!ValidHandle()) return false;
  if (setsockopt(fd_, level, optname, optval,
                 static_cast<socklen_t>(optlen)) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SetSockopt(), WSAerror:%d", errno);
    return false;
  }
  return true;
}

int32_t UdpSocketWrapper::SetTOS(int32_t serviceType) {
  SocketAddress local;
  if (!LocalAddress(&local)) return -1;
  CriticalSectionScoped lock(flowLock_.get());
  const int32_t r = TrafficControl::SetFlow(id_, fd_, local, serviceType, -1,
                                            pcp_, flow_, nullptr, nullptr);
  if (r == -1 && TrafficControl::OsMajorVersion() == 4) {
    const int tos = serviceType;
    return SetSockopt(IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) ? 0 : -1;
  }
  return r;
}

int32_t UdpSocketWrapper::SetPCP(int32_t pcp) {
  SocketAddress local;
  if (!LocalAddress(&local)) return -1;
  CriticalSectionScoped lock(flowLock_.get());
  return TrafficControl::SetFlow(id_, fd_, local, -1, pcp, pcp_, flow_,
                                 nullptr, nullptr);
}

TrafficControl::Flow UdpSocketWrapper::LastFlow() const {
  CriticalSectionScoped lock(flowLock_.get());
  return flow_;
}

bool UdpSocketWrapper::SetQos(int32_t serviceType, int32_t tokenRate,
                              int32_t bucketSize, int32_t peekBandwith,
                              int32_t minPolicedSize, int32_t maxSduSize,
                              const SocketAddress& /*stRemName*/,
                              int32_t overrideDSCP) {
  {
    CriticalSectionScoped lock(flowLock_.get());
    lastQos_ = {serviceType, tokenRate,  bucketSize,  peekBandwith,
                minPolicedSize, maxSduSize, overrideDSCP};
  }
  if (!qos_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SetQos(), socket not capable of QOS");
    return false;
  }
  TrafficControl::FlowSpec send;
  send.tokenRate = tokenRate;
  send.serviceType = serviceType;
  const TrafficControl::FlowSpec receive = send;
  SocketAddress local;
  if (overrideDSCP == 0 || !LocalAddress(&local)) return false;
  CriticalSectionScoped lock(flowLock_.get());
  return TrafficControl::SetFlow(id_, fd_, local,
                                 serviceType != 0 ? overrideDSCP : 0, -1, pcp_,
                                 flow_, &send, &receive) == 0;
}

UdpSocketWrapper::QosRequest UdpSocketWrapper::LastQosRequest() const {
  CriticalSectionScoped lock(flowLock_.get());
  return lastQos_;
}

int32_t UdpSocketWrapper::SendTo(const int8_t* buf, int32_t len,
                                 const SocketAddress& to) {
  if (len < 0 || buf == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), len= %d < 0", id_, len);
    return -1;
  }
  // What does not fit a receive buffer would be cut on the wire.
  if (len > kBufferSize) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), len= %d > buffer_size = %d",
               id_, len, kBufferSize);
    return -1;
  }
  if (!BeginCall()) return -1;
  const socklen_t length = to.ss_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                    : sizeof(sockaddr_in);
  const ssize_t sent = sendto(fd_, buf, static_cast<size_t>(len), 0,
                              reinterpret_cast<const sockaddr*>(&to), length);
  EndCall();
  if (sent < 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SendTo() WSAerror: %d", errno);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

bool UdpSocketWrapper::BeginCall() {
  CriticalSectionScoped lock(callLock_.get());
  if (callsDisabled_ || fd_ < 0) return false;
  ++callsInFlight_;
  return true;
}

void UdpSocketWrapper::EndCall() {
  CriticalSectionScoped lock(callLock_.get());
  if (--callsInFlight_ == 0 && callsDisabled_) callDone_->WakeAll();
}

void UdpSocketWrapper::OnReadable() {
  // One buffer per receive in flight, up to the number asked for.
  if (receivesRunning_.fetch_add(1) >= std::max(1, receiveBuffers_.load())) {
    receivesRunning_.fetch_sub(1);
    return;
  }
  int8_t buffer[kBufferSize];
  for (;;) {
    SocketAddress from;
    socklen_t fromLength = sizeof(from);
    const ssize_t n =
        recvfrom(fd_, buffer, sizeof(buffer), MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) break;
    if (n == 0 || !wantsIncoming_) continue;
    cbLock_->AcquireLockShared();
    if (incomingCb_ != nullptr && wantsIncoming_) {
      incomingCb_(obj_, buffer, static_cast<int32_t>(n), &from);
    }
    cbLock_->ReleaseLockShared();
  }
  receivesRunning_.fetch_sub(1);
}

void UdpSocketWrapper::CloseBlocking() {
  wantsIncoming_ = false;
  {
    CriticalSectionScoped lock(callLock_.get());
    callsDisabled_ = true;
  }
  if (addedToMgr_) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "calling UdpSocketManager::RemoveSocket()");
    mgr_->RemoveSocket(this);
    addedToMgr_ = false;
  }
  {
    CriticalSectionScoped lock(callLock_.get());
    while (callsInFlight_ > 0) callDone_->Sleep(*callLock_);
  }
  delete this;
}

}  // namespace morva
