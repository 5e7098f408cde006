/*
 * Implements a UDP socket whose receives are modelled as posted buffers, served by the manager's
 * epoll workers. StartReceiving borrows contexts from the manager's pool and posts them. A worker
 * calls OnReadable, which takes one context, reads one datagram into it and passes it to
 * IOCompleted, which runs the callback and posts the context again. A count of outstanding calls,
 * guarded by ptrDestRWLock_, lets CloseBlocking refuse new work, wait for running work and then
 * delete the object. The rest builds a traffic-control flow and filter that mark the socket's
 * outgoing packets.
 */
#include "morva/udp_transport/udpsocket2windows.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morva/system/trace.h"
#include "morva/udp_transport/trafficcontrolwindows.h"
#include "morva/udp_transport/udpsocket2managerwindows.h"

namespace morva {

namespace {

// A positive errno value, so an abort made up here travels through the same error argument of
// IOCompleted as a real receive error. IOCompleted tests for it first, because an aborted context
// goes back to the pool instead of being posted again.
constexpr int32_t kAborted = ECANCELED;

// Every family other than AF_INET6 is measured as IPv4.
socklen_t AddressLength(const SocketAddress& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void TcNotify(void*, void*, uint32_t, void*, uint32_t, void*) {}

// ServiceType has no unspecified value here: it becomes best effort, and callers that want another
// service overwrite it afterwards.
void TcFlowSpecNotSpecified(TcFlowSpec& f) {
  f.TokenRate = kQosNotSpecified;
  f.TokenBucketSize = kQosNotSpecified;
  f.PeakBandwidth = kQosNotSpecified;
  f.Latency = kQosNotSpecified;
  f.DelayVariation = kQosNotSpecified;
  f.ServiceType = kServiceTypeBestEffort;
  f.MaxSduSize = kQosNotSpecified;
  f.MinimumPolicedSize = kQosNotSpecified;
}

// The objects of a flow record follow its fixed part from TcObjects on.
uint8_t* TcObjectAt(TcGenFlow* flow, size_t index) {
  // Works for the objects used here because each takes 12 bytes: object 0 starts at byte 0 of
  // TcObjects and object 1 at byte 12. The caller must have allocated the record large enough for
  // the index.
  return reinterpret_cast<uint8_t*>(flow->TcObjects) + index * 12;
}

// An object is three 32-bit words: type, total length of 12 with the header included, and value.
// Copying with memcpy avoids assuming how the bytes behind the fixed part are aligned or typed.
void TcWriteObject(TcGenFlow* flow, size_t index, uint32_t type,
                   uint32_t value) {
  const uint32_t words[3] = {type, 12, value};
  std::memcpy(TcObjectAt(flow, index), words, sizeof(words));
}

uint32_t TcReadValue(TcGenFlow* flow, size_t index) {
  uint32_t value = 0;
  // The value follows the two header words, hence the offset of 8.
  std::memcpy(&value, TcObjectAt(flow, index) + 8, sizeof(value));
  return value;
}

}  // namespace

// The cast leaves mgr_ null when the manager is of another type. SetCallback, StartReceiving and
// SendTo test for that and fail. A failed socket call is not reported by the constructor either,
// so the owner has to ask ValidHandle.
UdpSocket2Windows::UdpSocket2Windows(int32_t id, UdpSocketManager* mgr,
                                     bool ipV6, bool disableGQOS)
    : id_(id),
      ptrCbRWLock_(RWLockWrapper::CreateRWLock()),
      iProtocol_(ipV6 ? AF_INET6 : AF_INET),
      mgr_(dynamic_cast<UdpSocket2ManagerWindows*>(mgr)),
      ptrDestRWLock_(CriticalSectionWrapper::CreateCriticalSection()),
      ptrDeleteCond_(ConditionVariableWrapper::CreateConditionVariable()),
      ptrSocketRWLock_(RWLockWrapper::CreateRWLock()),
      postedLock_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceTransport, id_,
             "UdpSocket2Windows::UdpSocket2Windows()");
  // No protocol of this platform signals QoS: always the plain socket.
  static_cast<void>(disableGQOS);
  Trace::Add(kTraceError, kTraceTransport, id_,
             "UdpSocket2Windows::UdpSocket2Windows(), SOCKET_ERROR_NO_QOS, "
             "!bProtocolFound");
  qos_ = false;
  // Non-blocking, so that a worker woken for a datagram which another worker has already read gets
  // EAGAIN and does not hang.
  socket_ = socket(iProtocol_, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::UdpSocket2Windows(), INVALID_SOCKET, "
               "WSAerror: %d",
               errno);
  }
}

// The flow goes first, since DeleteFlow needs gtc_, and only then is the traffic-control instance
// released. CloseBlocking has set socket_ to -1 by the time it deletes the object, so the
// descriptor is closed once on either path.
UdpSocket2Windows::~UdpSocket2Windows() {
  Trace::Add(kTraceMemory, kTraceTransport, id_,
             "UdpSocket2Windows::~UdpSocket2Windows()");
  if (gtc_ != nullptr) {
    DeleteFlow();
    TrafficControlWindows::ReleaseInstance(gtc_);
    gtc_ = nullptr;
  }
  std::free(flow_);
  if (socket_ >= 0) close(socket_);
}

int32_t UdpSocket2Windows::ChangeUniqueId(int32_t id) {
  id_ = id;
  if (gtc_ != nullptr) gtc_->ChangeUniqueId(id);
  return 0;
}

bool UdpSocket2Windows::SetCallback(CallbackObj obj,
                                    IncomingSocketCallback cb) {
  // IOCompleted holds this lock shared while the callback runs, so the exclusive lock waits for
  // running callbacks and keeps obj_ and incomingCb_ changing as a pair. For the same reason
  // SetCallback must not be called from inside the callback.
  ptrCbRWLock_->AcquireLockExclusive();
  obj_ = obj;
  incomingCb_ = cb;
  ptrCbRWLock_->ReleaseLockExclusive();
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows(%d)::SetCallback ", id_);
  // The manager gets the socket once. A later call has already replaced the callback above, and
  // its false only says that no new registration took place.
  if (addedToMgr_) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SetCallback alreadey added", id_);
    return false;
  }
  if (mgr_ == nullptr || !mgr_->AddSocket(this)) {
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

bool UdpSocket2Windows::ValidHandle() { return socket_ >= 0; }

bool UdpSocket2Windows::Bind(const SocketAddress& name) {
  // Shared use of the descriptor: CloseBlocking closes it under the exclusive lock, so its number
  // cannot be closed and reused between the check and the system call. The other methods that use
  // socket_ follow the same pattern.
  ptrSocketRWLock_->AcquireLockShared();
  bool ok = socket_ >= 0;
  if (ok && bind(socket_, reinterpret_cast<const sockaddr*>(&name),
                 AddressLength(name)) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::Bind() WSAerror: %d", errno);
    ok = false;
  }
  ptrSocketRWLock_->ReleaseLockShared();
  return ok;
}

bool UdpSocket2Windows::SetSockopt(int32_t level, int32_t optname,
                                   const void* optval, int32_t optlen) {
  ptrSocketRWLock_->AcquireLockShared();
  bool ok = socket_ >= 0;
  if (ok && setsockopt(socket_, level, optname, optval,
                       static_cast<socklen_t>(optlen)) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SetSockopt(), WSAerror:%d", errno);
    ok = false;
  }
  ptrSocketRWLock_->ReleaseLockShared();
  return ok;
}

bool UdpSocket2Windows::LocalAddress(SocketAddress* out) {
  std::memset(out, 0, sizeof(*out));
  socklen_t length = sizeof(*out);
  ptrSocketRWLock_->AcquireLockShared();
  const bool ok =
      socket_ >= 0 &&
      getsockname(socket_, reinterpret_cast<sockaddr*>(out), &length) == 0;
  ptrSocketRWLock_->ReleaseLockShared();
  return ok;
}

// Brings the number of receives up to receiveBuffers and does not add that many: with 5 in use and
// 8 asked for, 3 more are posted. Asking for 4 gives -1, the loop does not run and none is
// withdrawn. When it fails halfway, the receives already posted stay in place.
bool UdpSocket2Windows::StartReceiving(uint32_t receiveBuffers) {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows(%d)::StartReceiving(%d)", id_, receiveBuffers);
  wantsIncoming_ = true;
  if (mgr_ == nullptr) return false;
  const int64_t more =
      static_cast<int64_t>(receiveBuffers) - receiveBuffers_.Value();
  for (int64_t i = 0; i < more; ++i) {
    IoContext* context = mgr_->PopIoContext();
    if (context == nullptr) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows(%d)::PostRecv(), pIoContext == 0", id_);
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows::StartReceiving() i=%d",
                 static_cast<int>(i));
      return false;
    }
    context->fromIOCompleted = false;
    // Counted before posting because PostRecv takes the count back when it refuses the context.
    ++receiveBuffers_;
    if (PostRecv(context) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows::StartReceiving() i=%d",
                 static_cast<int>(i));
      return false;
    }
  }
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "Socket receiving using:%d number of buffers",
             receiveBuffers_.Value());
  return true;
}

bool UdpSocket2Windows::StopReceiving() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2Windows::StopReceiving()");
  // Only the delivery stops. The receives stay posted, and datagrams are still read from the
  // socket and then dropped in IOCompleted, so StartReceiving can resume without posting again.
  wantsIncoming_ = false;
  return true;
}

// Takes over the context whatever the result. On 0 it sits in posted_, where a worker may pick it
// up at once; on -1 it has gone back to the pool and the receive count is reduced. A null context
// only returns -1.
int32_t UdpSocket2Windows::PostRecv(IoContext* pIoContext) {
  if (pIoContext == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::PostRecv(?), pIoContext==0", id_);
    return -1;
  }
  pIoContext->wsabuf.iov_base = pIoContext->buffer;
  pIoContext->wsabuf.iov_len = IoContext::kBufferSize;
  pIoContext->fromLen = sizeof(pIoContext->from);
  pIoContext->ioOperation = kIoOperationReceive;
  pIoContext->overlapped.status = IoOverlapped::kPending;
  bool posted = false;
  bool arm = false;
  ptrSocketRWLock_->AcquireLockShared();
  if (socket_ >= 0) {
    // Counted and listed at once, so that a close either aborts this
    // receive or refuses it.
    CriticalSectionScoped lock(postedLock_.get());
    // Each posted receive holds one outstanding call until IOCompleted ends it. The locks nest as
    // postedLock_, then ptrDestRWLock_, here and in OnReadable and CloseBlocking; another order
    // could deadlock.
    posted = BeginCall();
    if (posted) {
      posted_.push_back(pIoContext);
      // A worker that found the list empty left the socket unarmed. The first post afterwards
      // takes over the duty to rearm it, and clearing the flag under the lock gives that duty to
      // one thread.
      arm = waitingForPost_;
      waitingForPost_ = false;
    }
  }
  ptrSocketRWLock_->ReleaseLockShared();
  if (!posted) {
    // Closing: the receive is given up.
    --receiveBuffers_;
    pIoContext->overlapped.status = 0;
    if (mgr_->PushIoContext(pIoContext) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows(%d)::PostRecv(?), error:%d when "
                 "PushIoContext",
                 id_, -1);
    }
    return -1;
  }
  if (arm) mgr_->RearmSocket(this);
  return 0;
}

// The empty check and the flag share one lock hold. Were they apart, a post in between would see
// waitingForPost_ still false, nobody would rearm the socket and its datagrams would wait unread.
IoContext* UdpSocket2Windows::TakePosted() {
  CriticalSectionScoped lock(postedLock_.get());
  if (posted_.empty()) {
    // The next post lets the workers in again.
    waitingForPost_ = true;
    return nullptr;
  }
  IoContext* context = posted_.back();
  posted_.pop_back();
  return context;
}

// Rearms only when a receive is there to take the datagram, and otherwise leaves the rearming to
// the next PostRecv. The manager is called after the lock is released.
void UdpSocket2Windows::ArmIfPosted() {
  bool arm;
  {
    CriticalSectionScoped lock(postedLock_.get());
    arm = !posted_.empty();
    waitingForPost_ = !arm;
  }
  if (arm) mgr_->RearmSocket(this);
}

// Handles one readiness event and reads at most one datagram. The outstanding call counted when
// the context was posted moves with it, so from TakePosted on every path must either put the
// context back or end in IOCompleted.
void UdpSocket2Windows::OnReadable() {
  IoContext* context = TakePosted();
  if (context == nullptr) return;  // every posted receive is being served
  ssize_t n = -1;
  int32_t error = 0;
  context->fromLen = sizeof(context->from);
  ptrSocketRWLock_->AcquireLockShared();
  if (socket_ >= 0) {
    // MSG_TRUNC gives the datagram's real length.
    n = recvfrom(socket_, context->buffer, IoContext::kBufferSize,
                 MSG_DONTWAIT | MSG_TRUNC,
                 reinterpret_cast<sockaddr*>(&context->from),
                 &context->fromLen);
    if (n < 0) error = errno;
  } else {
    error = kAborted;
  }
  ptrSocketRWLock_->ReleaseLockShared();
  if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
    // Another worker took the datagram: the receive stays posted, unless
    // the socket is closing.
    bool kept;
    {
      // Holding both locks settles the race with CloseBlocking. Either the context is back in
      // posted_ before the close swaps the list out, or the close is visible here and the context
      // is completed as aborted. It goes back without BeginCall because its earlier count still
      // stands.
      CriticalSectionScoped lock(postedLock_.get());
      CriticalSectionScoped calls(ptrDestRWLock_.get());
      kept = !outstandingCallsDisabled_;
      if (kept) posted_.push_back(context);
    }
    if (kept) {
      ArmIfPosted();
    } else {
      context->overlapped.status = 0;
      IOCompleted(context, 0, kAborted);
    }
    return;
  }
  // Another worker may take the next datagram while this one is handled.
  ArmIfPosted();
  context->overlapped.status = 0;
  IOCompleted(context, n < 0 ? 0 : static_cast<int32_t>(n), error);
}

// Ends one receive and gives up the outstanding call it held, so each path finishes with one
// CompleteCall. After that call a waiting CloseBlocking may delete the object, so no member may be
// touched behind it.
void UdpSocket2Windows::IOCompleted(IoContext* pIoContext, int32_t ioSize,
                                    int32_t error) {
  if (pIoContext == nullptr) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "UdpSocket2Windows::IOCompleted(%d,%d,%d), %d", 0, ioSize,
               error, -1);
    CompleteCall();
    return;
  }
  if (error == kAborted) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "UdpSocket2Windows::IOCompleted() Operation aborted");
    --receiveBuffers_;
    if (mgr_->PushIoContext(pIoContext) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows::IOCompleted(), err = %d, when pushing "
                 "ioContext after error",
                 -1);
    }
    CompleteCall();
    return;
  }
  if (error != 0) {
    // For example an ICMP error of an earlier send: no datagram.
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::IOCompleted() receive error:%d", id_,
               error);
  } else if (ioSize > IoContext::kBufferSize) {
    // A datagram longer than the buffer: the receive here reads its true
    // length and would hand on its first 1600 bytes, where the system's
    // overlapped receive reports it as an error. It is dropped, not cut.
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::IOCompleted() dropped a datagram of %d "
               "bytes, larger than the buffer of %d",
               id_, ioSize, IoContext::kBufferSize);
  } else if (ioSize > 0) {
    // Reached for 1 to kBufferSize bytes; an empty datagram is skipped without a callback. The
    // buffer and the address belong to the context, which is posted again right after the
    // callback, so the callback has to copy what it wants to keep.
    ptrCbRWLock_->AcquireLockShared();
    if (wantsIncoming_ && incomingCb_ != nullptr) {
      incomingCb_(obj_, pIoContext->buffer, ioSize, &pIoContext->from);
    }
    ptrCbRWLock_->ReleaseLockShared();
  }
  // The new post takes its own count before CompleteCall drops the old one. With a single receive
  // the count goes 1, 2, 1 and does not touch zero while the socket is in use.
  if (PostRecv(pIoContext) == 0) pIoContext->fromIOCompleted = true;
  CompleteCall();
}

// Once CloseBlocking has set outstandingCallsDisabled_, no new call is admitted, so the count can
// only fall. A true result must be matched by one CompleteCall.
bool UdpSocket2Windows::BeginCall() {
  CriticalSectionScoped lock(ptrDestRWLock_.get());
  if (outstandingCallsDisabled_) return false;
  ++outstandingCalls_;
  return true;
}

void UdpSocket2Windows::CompleteCall() {
  CriticalSectionScoped lock(ptrDestRWLock_.get());
  // Zero alone is normal for an idle socket; only zero after the close has begun releases the
  // thread waiting in CloseBlocking.
  if (--outstandingCalls_ == 0 && outstandingCallsDisabled_) {
    safeTodelete_ = true;
    ptrDeleteCond_->WakeAll();
  }
}

int32_t UdpSocket2Windows::SendTo(const int8_t* buf, int32_t len,
                                  const SocketAddress& to) {
  if (len < 0 || buf == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), len= %d < 0", id_, len);
    return -1;
  }
  if (len >= IoContext::kBufferSize) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), len= %d > buffer_size = %d",
               id_, len, IoContext::kBufferSize);
  }
  // What does not fit a context is refused, where sending its first 1600
  // bytes would put a cut packet on the wire as if it were whole.
  if (len > IoContext::kBufferSize) return -1;
  IoContext* context = mgr_ != nullptr ? mgr_->PopIoContext() : nullptr;
  if (context == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), pIoContext==0", id_);
    return -1;
  }
  std::memcpy(context->buffer, buf, static_cast<size_t>(len));
  context->nTotalBytes = len;
  context->ioOperation = kIoOperationSend;
  context->overlapped.status = 0;
  ssize_t sent = -1;
  // Reported when the socket is already closed or BeginCall refuses, in which case sendto does not
  // run.
  int error = EBADF;
  ptrSocketRWLock_->AcquireLockShared();
  if (socket_ >= 0 && BeginCall()) {
    sent = sendto(socket_, context->buffer, static_cast<size_t>(len),
                  MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                  AddressLength(to));
    // Saved before CompleteCall and the unlocking, which could change errno. The value is used
    // only when sent is negative.
    error = errno;
    CompleteCall();
  }
  ptrSocketRWLock_->ReleaseLockShared();
  // The context can go back at once: sendto has taken its copy of the data by the time it returns,
  // so no completion follows.
  if (mgr_->PushIoContext(context) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows(%d)::SendTo(), error:%d pushing ioContext",
               id_, -1);
  }
  if (sent < 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SendTo() WSAerror: %d", error);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

// Deletes the object, which must therefore come from new and must not be used by the caller
// afterwards. It must not be called from the incoming callback: that worker still holds an
// outstanding call, and the wait below would not end.
void UdpSocket2Windows::CloseBlocking() {
  wantsIncoming_ = false;
  // The receives no worker holds complete as aborted; those a worker holds
  // are given up when it would post them again.
  std::vector<IoContext*> aborted;
  {
    CriticalSectionScoped posted(postedLock_.get());
    CriticalSectionScoped lock(ptrDestRWLock_.get());
    outstandingCallsDisabled_ = true;
    // With nothing outstanding no CompleteCall will follow to set the flag, so it is set here.
    if (outstandingCalls_ == 0) safeTodelete_ = true;
    aborted.swap(posted_);
  }
  if (addedToMgr_) {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "calling UdpSocketManager::RemoveSocket()");
    // Unregistered before the wait and the delete, so that the manager stops handing this socket
    // to its workers.
    mgr_->RemoveSocket(this);
    addedToMgr_ = false;
  }
  // Runs without the two locks, since CompleteCall takes ptrDestRWLock_ itself. Example: of 3
  // receives a worker holds 1, so 2 are aborted here and the count falls from 3 to 1. The worker's
  // PostRecv is then refused, and its CompleteCall reaches 0 and wakes the wait below.
  for (IoContext* context : aborted) {
    context->overlapped.status = 0;
    IOCompleted(context, 0, kAborted);
  }
  {
    CriticalSectionScoped lock(ptrDestRWLock_.get());
    while (!safeTodelete_) ptrDeleteCond_->Sleep(*ptrDestRWLock_);
  }
  // A hard close, after the socket has left the epoll instance.
  ptrSocketRWLock_->AcquireLockExclusive();
  if (socket_ >= 0) {
    const linger hard = {1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    if (close(socket_) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2Windows(%d)::InvalidateSocket() WSAerror: %d", id_,
                 errno);
    }
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // descriptor.
    socket_ = -1;
  }
  ptrSocketRWLock_->ReleaseLockExclusive();
  delete this;
}

// Gives the record only while a flow is installed, although flow_ itself outlives the flow. The
// pointer stays owned by the socket and becomes invalid when SetTrafficControl replaces the record
// or the socket is destroyed.
const TcGenFlow* UdpSocket2Windows::FlowRecord(uint32_t* size) const {
  if (size != nullptr) *size = flowHandle_ != nullptr ? flowSize_ : 0;
  return flowHandle_ != nullptr ? flow_ : nullptr;
}

// Removes the filter before the flow it refers to, and the client last. Null handles are skipped
// and all are cleared, so calling it again does nothing. The record in flow_ is kept for the next
// flow.
void UdpSocket2Windows::DeleteFlow() {
  if (filterHandle_ != nullptr) gtc_->TcDeleteFilter(filterHandle_);
  if (flowHandle_ != nullptr) gtc_->TcDeleteFlow(flowHandle_);
  if (clientHandle_ != nullptr) gtc_->TcDeregisterClient(clientHandle_);
  filterHandle_ = flowHandle_ = clientHandle_ = nullptr;
}

// For dscp and pcp, -1 means leave as it is. The old flow is removed before the new one is built,
// so a failure after that point leaves the socket without a flow. The result is 0, -1, an error
// code from the traffic-control calls, or 8 when memory runs out. name must not be null.
int32_t UdpSocket2Windows::SetTrafficControl(int32_t dscp, int32_t pcp,
                                             const SocketAddress* name,
                                             const TcFlowSpec* send,
                                             const TcFlowSpec* recv) {
  // If pcp_ is already 5, a request for pcp 5 with dscp -1 ends here and leaves the flow alone.
  // With dscp 46 it goes on as a change of the DSCP only.
  if (pcp == pcp_ || pcp == -1) {
    if (dscp == -1) return 0;
    pcp = -1;  // no change
  }
  if (gtc_ == nullptr) gtc_ = TrafficControlWindows::GetInstance(id_);
  if (gtc_ == nullptr) return -1;
  DeleteFlow();
  if (dscp == 0 && pcp_ == -2 && pcp == -1) return 0;  // marking off

  void* client = nullptr;
  const TciClientFuncList handlers = {TcNotify};
  uint32_t result =
      gtc_->TcRegisterClient(kTcCurrentVersion, nullptr, &handlers, &client);
  if (result != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_, "TcRegisterClient returned %d",
               result);
    return static_cast<int32_t>(result);
  }
  uint32_t bufferSize = 0;
  // Called without a buffer to learn the size needed. The insufficient-buffer error is therefore
  // the expected answer, while success means there is no interface to list.
  result = gtc_->TcEnumerateInterfaces(client, &bufferSize, nullptr);
  if (result == 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "QOS faild since QOS is not installed on the interface");
    gtc_->TcDeregisterClient(client);
    return -1;
  }
  if (result != kTcErrorInsufficientBuffer) {
    gtc_->TcDeregisterClient(client);
    return static_cast<int32_t>(result);
  }
  // Rounds up: a size of two descriptors and a few bytes gives 3 entries, and an exact multiple
  // gets one spare. bufferSize is then set to the real size of the array.
  const size_t entries = bufferSize / sizeof(TcIfcDescriptor) + 1;
  TcIfcDescriptor* interfaces = new (std::nothrow) TcIfcDescriptor[entries];
  if (interfaces == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_, "Out ot memory failure");
    gtc_->TcDeregisterClient(client);
    return 8;
  }
  bufferSize = static_cast<uint32_t>(entries * sizeof(TcIfcDescriptor));
  result = gtc_->TcEnumerateInterfaces(client, &bufferSize, interfaces);
  if (result != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Critical: error enumerating interfaces when passing in correct "
               "buffer size: %d",
               result);
    delete[] interfaces;
    gtc_->TcDeregisterClient(client);
    return static_cast<int32_t>(result);
  }
  // The interface that carries the socket's IPv4 address.
  const TcIfcDescriptor* found = nullptr;
  if (name->ss_family == AF_INET) {
    const in_addr want = reinterpret_cast<const sockaddr_in*>(name)->sin_addr;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(interfaces);
    const uint8_t* end = at + bufferSize;
    while (found == nullptr && at + sizeof(TcIfcDescriptor) <= end) {
      const TcIfcDescriptor* d = reinterpret_cast<const TcIfcDescriptor*>(at);
      // The walk advances by each entry's own Length. A value below the descriptor size, such as
      // 0, would keep it on the same spot or land inside an entry, so it ends the search.
      if (d->Length < sizeof(TcIfcDescriptor)) break;
      if (d->AddressType == kTcAddressTypeIp &&
          d->Address.s_addr == want.s_addr) {
        found = d;
      }
      at += d->Length;
    }
  }
  if (found == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "QOS faild since address is not found");
    delete[] interfaces;
    gtc_->TcDeregisterClient(client);
    return -1;
  }
  // Copied because the array holding it is freed below, while the filter still needs the address.
  const in_addr interfaceAddress = found->Address;
  void* ifc = nullptr;
  result = gtc_->TcOpenInterfaceW(found->InterfaceName, client, nullptr, &ifc);
  delete[] interfaces;
  if (result != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_, "Error opening interface: %d",
               result);
    gtc_->TcDeregisterClient(client);
    return static_cast<int32_t>(result);
  }

  // The flow record, kept between calls.
  const size_t fixed = sizeof(TcGenFlow);
  if (flow_ == nullptr) {
    // The second object is added only when a pcp is involved; without one the record holds the
    // DSCP object alone and TcObjectsLength is 12.
    const bool addPcp = pcp != -1 || pcp_ != -2;
    flowSize_ = static_cast<uint32_t>(fixed + sizeof(TcDsClass) +
                                      (addPcp ? sizeof(TcTrafficClass) : 0));
    flow_ = static_cast<TcGenFlow*>(std::calloc(1, flowSize_));
    if (flow_ == nullptr) {
      gtc_->TcCloseInterface(ifc);
      gtc_->TcDeregisterClient(client);
      return 8;
    }
    TcFlowSpecNotSpecified(flow_->SendingFlowspec);
    TcFlowSpecNotSpecified(flow_->ReceivingFlowspec);
    flow_->TcObjectsLength = addPcp ? 24 : 12;
    TcWriteObject(flow_, 0, kQosObjectDsClass, 0);
    if (addPcp) TcWriteObject(flow_, 1, kQosObjectTrafficClass, 0);
  } else if (pcp != -1) {
    // Builds a record with room for both objects, since the old one may hold only the first. The
    // flow specs and the DSCP value are carried over, and the old record is freed only once the
    // new one exists, so running out of memory leaves it intact.
    const uint32_t size = static_cast<uint32_t>(
        fixed + sizeof(TcDsClass) + sizeof(TcTrafficClass));
    TcGenFlow* next = static_cast<TcGenFlow*>(std::calloc(1, size));
    if (next == nullptr) {
      gtc_->TcCloseInterface(ifc);
      gtc_->TcDeregisterClient(client);
      return 8;
    }
    next->SendingFlowspec = flow_->SendingFlowspec;
    next->ReceivingFlowspec = flow_->ReceivingFlowspec;
    next->TcObjectsLength = 24;
    TcWriteObject(next, 0, kQosObjectDsClass, TcReadValue(flow_, 0));
    TcWriteObject(next, 1, kQosObjectTrafficClass, 0);
    std::free(flow_);
    flow_ = next;
    flowSize_ = size;
  }
  if (dscp >= 0) {
    TcFlowSpec& s = flow_->SendingFlowspec;
    TcFlowSpec& r = flow_->ReceivingFlowspec;
    // A dscp of 0 ignores the caller's specs and resets both directions to unspecified rates with
    // best effort.
    if (send != nullptr && dscp != 0) {
      s = *send;
      s.PeakBandwidth = kPositiveInfinityRate;
    } else {
      TcFlowSpecNotSpecified(s);
      if (dscp != 0) {
        s.TokenRate = 1280000;
        s.PeakBandwidth = kPositiveInfinityRate;
      }
    }
    if (recv != nullptr && dscp != 0) {
      r = *recv;
      r.TokenRate = kQosNotSpecified;
    } else {
      r = s;
      r.PeakBandwidth = kQosNotSpecified;
      r.ServiceType =
          dscp != 0 ? kServiceTypeControlledLoad : kServiceTypeBestEffort;
    }
    TcWriteObject(flow_, 0, kQosObjectDsClass, static_cast<uint32_t>(dscp));
  }
  if (pcp != -1) {
    // Object 1 exists here: with a pcp given, both branches above allocate room for two objects.
    TcWriteObject(flow_, 1, kQosObjectTrafficClass,
                  static_cast<uint32_t>(pcp));
  }

  void* flow = nullptr;
  result = gtc_->TcAddFlow(ifc, reinterpret_cast<void*>(
                                    static_cast<intptr_t>(socket_)),
                           0, flow_, &flow);
  if (result != 0) {
    gtc_->TcCloseInterface(ifc);
    gtc_->TcDeregisterClient(client);
    return -1;
  }
  // Fields left zero in the mask are not compared, so the filter catches UDP from this address and
  // port to any destination.
  TcIpPattern pattern = {};
  TcIpPattern mask = {};
  pattern.ProtocolId = IPPROTO_UDP;
  pattern.SrcAddr = interfaceAddress;
  pattern.tcSrcPort =
      ntohs(reinterpret_cast<const sockaddr_in*>(name)->sin_port);
  mask.ProtocolId = 0xFF;
  mask.SrcAddr.s_addr = 0xFFFFFFFFu;
  mask.tcSrcPort = 0xFFFF;
  const TcGenFilter filter = {kNdisProtocolIdTcpIp, sizeof(TcIpPattern),
                              &pattern, &mask};
  void* filterHandle = nullptr;
  result = gtc_->TcAddFilter(flow, &filter, &filterHandle);
  if (result != 0) {
    gtc_->TcDeleteFlow(flow);
    gtc_->TcCloseInterface(ifc);
    gtc_->TcDeregisterClient(client);
    return static_cast<int32_t>(result);
  }
  // The members are set only after flow and filter both exist. Until then the handles live in
  // locals, and each error path undoes its own steps.
  filterHandle_ = filterHandle;
  flowHandle_ = flow;
  clientHandle_ = client;
  if (pcp != -1) pcp_ = pcp;
  gtc_->TcCloseInterface(ifc);
  return 0;
}

int32_t UdpSocket2Windows::SetTOS(int32_t serviceType) {
  SocketAddress local;
  if (!LocalAddress(&local)) return -1;
  const int32_t r = SetTrafficControl(serviceType, -1, &local);
  // Only the plain -1 leads to this fallback; other error codes are returned as they are. A
  // serviceType of 46 becomes 46 << 2 = 184.
  if (r == -1 && TrafficControl::OsMajorVersion() == 4) {
    // The type-of-service byte carries the DSCP in its upper six bits.
    const int tos = serviceType << 2;
    return SetSockopt(IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) ? 0 : -1;
  }
  return r;
}

int32_t UdpSocket2Windows::SetPCP(int32_t pcp) {
  SocketAddress local;
  if (!LocalAddress(&local)) return -1;
  return SetTrafficControl(-1, pcp, &local);
}

bool UdpSocket2Windows::SetQos(int32_t serviceType, int32_t tokenRate,
                               int32_t /*bucketSize*/,
                               int32_t /*peekBandwith*/,
                               int32_t /*minPolicedSize*/,
                               int32_t /*maxSduSize*/,
                               const SocketAddress& /*stRemName*/,
                               int32_t overrideDSCP) {
  if (!qos_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2Windows::SetQos(), socket not capable of QOS");
    return false;
  }
  if (overrideDSCP != 0) {
    TcFlowSpec f;
    TcFlowSpecNotSpecified(f);
    f.TokenRate = static_cast<uint32_t>(tokenRate);
    f.ServiceType = static_cast<uint32_t>(serviceType);
    SocketAddress local;
    if (!LocalAddress(&local)) return false;
    // A service type of 0 asks for no service, so it is passed on as DSCP 0 whatever the override
    // says.
    return SetTrafficControl(serviceType != 0 ? overrideDSCP : 0, -1, &local,
                             &f, &f) == 0;
  }
  // This platform has no QoS signalling control on its sockets: only a
  // request with an override DSCP, which goes through the traffic-control
  // stand-in above, can mark packets; one without fails as a refused
  // socket control would.
  Trace::Add(kTraceError, kTraceTransport, id_,
             "UdpSocket2Windows::SetQos() WSAerror : %d", EOPNOTSUPP);
  return false;
}

}  // namespace morva
