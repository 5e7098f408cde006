/*
 * Runs worker threads that share one epoll descriptor and keeps the set of sockets registered with
 * it. The order is Init, Start, then AddSocket; Stop refuses while sockets remain, and the
 * destructor waits for them to be removed. Sockets are armed for one event at a time: SocketReady
 * lets a socket read, and RearmSocket arms it again. pCrit_ guards set-up and the socket count,
 * socketsLock_ the set itself; a method here that needs both takes pCrit_ first.
 */
#include "morva/udp_transport/udpsocket2managerwindows.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "morva/system/trace.h"
#include "morva/udp_transport/udpsocket2windows.h"
#include "morva/udp_transport/udpsocket2workerwindows.h"

namespace morva {

namespace {

// Counts the managers alive; its value before the increment numbers a manager in the trace lines,
// 0 for the first and 1 for a second beside it.
std::atomic<int32_t> gUdpManagerCount{0};

}  // namespace

UdpSocket2ManagerWindows::UdpSocket2ManagerWindows()
    : pCrit_(CriticalSectionWrapper::CreateCriticalSection()),
      managerNumber_(gUdpManagerCount++),
      event_(EventWrapper::Create()),
      socketsLock_(RWLockWrapper::CreateRWLock()) {}

// Blocks until the last socket has been removed, so a socket that is never removed keeps it
// waiting for ever.
UdpSocket2ManagerWindows::~UdpSocket2ManagerWindows() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::~UdpSocket2ManagerWindows()",
             managerNumber_);
  if (init_) {
    for (;;) {
      {
        // Held only for the check: RemoveSocket needs the same lock to lower the count and set the
        // event.
        CriticalSectionScoped lock(pCrit_.get());
        if (numActiveSockets_ == 0) break;
      }
      // The count is read again after each wake-up, so a signal left from an earlier drop to 0
      // does no harm.
      event_->Wait(kEventInfinite);
    }
    StopWorkerThreads();
  }
  // Deleting a worker waits for its thread, so nothing below is freed while
  // a worker may still use it.
  DeleteWorkers();
  ioContextPool_.Free();
  --gUdpManagerCount;
  if (epollFd_ >= 0) close(epollFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool UdpSocket2ManagerWindows::Init(int32_t id, uint8_t& numOfWorkThreads) {
  CriticalSectionScoped lock(pCrit_.get());
  // Allows one Init: the first leaves a thread count of at least 1, so a second fails even if the
  // id given was -1.
  if (id_ != -1 || numOfWorkThreads_ != 0) return false;
  id_ = id;
  // Asking for 0 threads gives one. The caller's variable is not changed, although it is passed by
  // reference.
  numOfWorkThreads_ = numOfWorkThreads == 0 ? 1 : numOfWorkThreads;
  return true;
}

int32_t UdpSocket2ManagerWindows::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped lock(pCrit_.get());
  id_ = id;
  return 0;
}

bool UdpSocket2ManagerWindows::Start() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::Start()", managerNumber_);
  CriticalSectionScoped lock(pCrit_.get());
  // The descriptors and workers are created by the first successful Start; a Start after Stop uses
  // the same ones again.
  if (!init_ && !StartWorkerThreads()) return false;
  stopped_ = false;
  // A stop before left the wake-up readable.
  uint64_t drained = 0;
  // Relies on the descriptor being non-blocking: once the counter is back at 0, read fails and the
  // loop ends. Undrained, the old wake-up would reach the restarted workers at once.
  while (read(wakeFd_, &drained, sizeof(drained)) > 0) {
  }
  bool ok = true;
  for (ListItem* item = workerThreadsList_.First(); item != nullptr;
       item = workerThreadsList_.Next(item)) {
    // Start stands before |ok| so that it is called on every worker; the other way round, the
    // first failure would skip the rest.
    ok = static_cast<UdpSocket2WorkerWindows*>(item->GetItem())->Start() && ok;
  }
  if (!ok) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::Start() error starting worker "
               "threads",
               managerNumber_);
  }
  return ok;
}

// Called by Start with pCrit_ held. Creates the workers without starting their threads.
bool UdpSocket2ManagerWindows::StartWorkerThreads() {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev = {};
  ev.events = EPOLLIN;
  // Null can never be a socket's pointer, so it marks the events of the wake-up descriptor.
  ev.data.ptr = nullptr;  // the wake-up
  if (epollFd_ < 0 || wakeFd_ < 0 ||
      epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::StartWorkerThreads()"
               "_ioCompletioHandle == NULL: error:%d",
               managerNumber_, errno);
    return false;
  }
  for (int i = 0; i < numOfWorkThreads_; ++i) {
    UdpSocket2WorkerWindows* worker =
        new UdpSocket2WorkerWindows(this, epollFd_);
    if (worker->Init() != 0) {
      delete worker;
      // Empties the list, so that a later Start does not add its workers to the ones made here.
      DeleteWorkers();
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2ManagerWindows(%d)::StartWorkerThreads() error "
                 "creating work threads",
                 managerNumber_);
      return false;
    }
    workerThreadsList_.PushFront(worker);
  }
  if (ioContextPool_.Init() != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::StartWorkerThreads() error "
               "initiating _ioContextPool",
               managerNumber_);
    return false;
  }
  // Set last, since AddSocket, RemoveSocket, Stop and PopIoContext take it to mean that everything
  // above exists.
  init_ = true;
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows::StartWorkerThreads %d number of work "
             "threads created and initialized",
             numOfWorkThreads_);
  return true;
}

void UdpSocket2ManagerWindows::DeleteWorkers() {
  while (ListItem* item = workerThreadsList_.First()) {
    delete static_cast<UdpSocket2WorkerWindows*>(item->GetItem());
    workerThreadsList_.PopFront();
  }
}

// Works in three passes: mark all workers, wake them, then stop them one by one. Marking comes
// first so that a woken worker already finds itself told to end.
bool UdpSocket2ManagerWindows::StopWorkerThreads() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::StopWorkerThreads() Worker "
             "threadsStoped, numActicve Sockets=%d",
             managerNumber_, numActiveSockets_);
  for (ListItem* item = workerThreadsList_.First(); item != nullptr;
       item = workerThreadsList_.Next(item)) {
    static_cast<UdpSocket2WorkerWindows*>(item->GetItem())->SetNotAlive();
  }
  // The wake-up stays readable, so every worker sees it.
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof(one)) < 0) {
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::StopWorkerThreads() wake-up "
               "failed: %d",
               managerNumber_, errno);
  }
  bool ok = true;
  for (ListItem* item = workerThreadsList_.First(); item != nullptr;
       item = workerThreadsList_.Next(item)) {
    // A worker that does not stop keeps running; it is waited for when it is
    // deleted, never freed under it.
    if (!static_cast<UdpSocket2WorkerWindows*>(item->GetItem())->Stop()) {
      Trace::Add(kTraceWarning, kTraceTransport, id_,
                 "failed to stop worker thread");
      // The loop goes on, so one stubborn worker does not keep the others from being stopped.
      ok = false;
    }
  }
  if (!ok) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::StopWorkerThreads() error "
               "stopping worker threads",
               managerNumber_);
  }
  return ok;
}

bool UdpSocket2ManagerWindows::Stop() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::Stop()", managerNumber_);
  {
    CriticalSectionScoped lock(pCrit_.get());
    if (!init_) return false;
    if (numActiveSockets_ != 0) {
      // The sockets keep working: nothing is stopped.
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2ManagerWindows(%d)::Stop() there is still active "
                 "sockets",
                 managerNumber_);
      return false;
    }
    // From here on PopIoContext gives out no contexts, until Start clears the flag.
    stopped_ = true;
  }
  // Without the lock: a worker that finishes a call may still need it.
  return StopWorkerThreads();
}

// Fails before Start has succeeded, for a socket of another class, and when epoll refuses the
// descriptor; in none of these cases is the socket counted.
bool UdpSocket2ManagerWindows::AddSocket(UdpSocketWrapper* s) {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::AddSocketPrv()", managerNumber_);
  CriticalSectionScoped lock(pCrit_.get());
  if (!init_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() manager not "
               "initialized",
               managerNumber_);
    return false;
  }
  // Gives null both for a null pointer and for another kind of socket, so one check covers the
  // two.
  UdpSocket2Windows* socket = dynamic_cast<UdpSocket2Windows*>(s);
  if (socket == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() socket == NULL",
               managerNumber_);
    return false;
  }
  // Descriptor 0 is refused along with the negative ones.
  if (socket->GetFd() <= 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() socket->GetFd() "
               "== %d",
               managerNumber_, socket->GetFd());
    return false;
  }
  // One worker at a time takes a readable socket; the socket lets the
  // others in again as long as it has receives posted.
  epoll_event ev = {};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = socket;
  // Covers the epoll call and the insert together. The socket may be readable at once; a worker
  // then waits in SocketReady for this lock and finds the socket in the set, instead of dropping
  // its only event.
  socketsLock_->AcquireLockExclusive();
  const bool added =
      epoll_ctl(epollFd_, EPOLL_CTL_ADD, socket->GetFd(), &ev) == 0;
  if (added) sockets_.insert(socket);
  socketsLock_->ReleaseLockExclusive();
  if (!added) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() Error adding to "
               "IO completion: %d",
               managerNumber_, errno);
    return false;
  }
  ++numActiveSockets_;
  return true;
}

// Returns true once per added socket: a second removal finds nothing to erase and leaves the count
// alone.
bool UdpSocket2ManagerWindows::RemoveSocket(UdpSocketWrapper* s) {
  CriticalSectionScoped lock(pCrit_.get());
  if (s == nullptr || !init_) return false;
  UdpSocket2Windows* socket = dynamic_cast<UdpSocket2Windows*>(s);
  if (socket == nullptr) return false;
  socketsLock_->AcquireLockExclusive();
  const bool removed = sockets_.erase(socket) == 1;
  // Done under the exclusive lock, so RearmSocket cannot run between the erase and the removal
  // from epoll.
  if (removed) epoll_ctl(epollFd_, EPOLL_CTL_DEL, socket->GetFd(), nullptr);
  socketsLock_->ReleaseLockExclusive();
  if (!removed) return false;
  // The last removal wakes a destructor waiting for the count to reach 0.
  if (--numActiveSockets_ == 0) event_->Set();
  return true;
}

uint32_t UdpSocket2ManagerWindows::NumberOfSockets() const {
  CriticalSectionScoped lock(pCrit_.get());
  return static_cast<uint32_t>(numActiveSockets_);
}

// Gives null before a successful Start and after Stop, so callers must expect to get none.
IoContext* UdpSocket2ManagerWindows::PopIoContext() {
  if (!init_ || stopped_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::PopIoContext() Manager Not "
               "started",
               managerNumber_);
    return nullptr;
  }
  return ioContextPool_.PopIoContext();
}

// Unlike PopIoContext it does not ask whether the manager runs, so contexts still out at a Stop
// can be returned.
int32_t UdpSocket2ManagerWindows::PushIoContext(IoContext* pIoContext) {
  return ioContextPool_.PushIoContext(pIoContext);
}

// Epoll switches a one-shot socket off after each event, so without this call it would report
// nothing more. Returns false if the socket has been removed meanwhile.
bool UdpSocket2ManagerWindows::RearmSocket(UdpSocket2Windows* s) {
  epoll_event ev = {};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = s;
  // Shared is enough, as the set is only read: workers can rearm at the same time, while adding
  // and removing are kept out.
  socketsLock_->AcquireLockShared();
  // The lookup comes first and only compares pointers; |s| is not dereferenced unless it is still
  // in the set.
  const bool armed = sockets_.count(s) == 1 &&
                     epoll_ctl(epollFd_, EPOLL_CTL_MOD, s->GetFd(), &ev) == 0;
  socketsLock_->ReleaseLockShared();
  return armed;
}

void UdpSocket2ManagerWindows::SocketReady(void* key) {
  UdpSocket2Windows* socket = static_cast<UdpSocket2Windows*>(key);
  socketsLock_->AcquireLockShared();
  // |key| may name a socket removed since the event was taken, so the set is asked before it is
  // used. BeginCall runs under the same lock, which leaves no gap for a removal between the check
  // and the start of the call.
  const bool callable = sockets_.count(socket) == 1 && socket->BeginCall();
  // Released before OnReadable, so the socket's own work does not hold up AddSocket or
  // RemoveSocket, which need the lock exclusively.
  socketsLock_->ReleaseLockShared();
  if (!callable) return;
  socket->OnReadable();
  // Pairs with the BeginCall that succeeded; when the socket was not callable, neither this nor
  // OnReadable runs.
  socket->CompleteCall();
}

}  // namespace morva
