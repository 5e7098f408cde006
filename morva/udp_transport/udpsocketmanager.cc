#include "morva/udp_transport/udpsocketmanager.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "morva/system/trace.h"
#include "morva/udp_transport/udpsocketwrapper.h"

namespace morva {

namespace {

std::mutex gUdpManagerLock;
UdpSocketManager* gUdpManager = nullptr;
int gUdpManagerRefs = 0;
std::atomic<int> gUdpManagerInstances{0};

}  // namespace

UdpSocketManager* UdpSocketManager::Create(int32_t id,
                                           uint8_t& numOfWorkThreads) {
  std::lock_guard<std::mutex> lock(gUdpManagerLock);
  if (gUdpManagerRefs++ == 0) {
    gUdpManager = new UdpSocketManager();
    if (gUdpManager->Init(id, numOfWorkThreads)) gUdpManager->Start();
  }
  numOfWorkThreads = gUdpManager->NumberOfWorkerThreads();
  return gUdpManager;
}

void UdpSocketManager::Return() {
  std::lock_guard<std::mutex> lock(gUdpManagerLock);
  if (gUdpManagerRefs == 0) return;
  if (--gUdpManagerRefs == 0) {
    delete gUdpManager;
    gUdpManager = nullptr;
  }
}

UdpSocketManager::UdpSocketManager()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {
  ++gUdpManagerInstances;
}

UdpSocketManager::~UdpSocketManager() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::~UdpSocket2ManagerWindows()",
             gUdpManagerInstances.load());
  if (initialized_) StopWorkerThreads();
  if (epollFd_ >= 0) close(epollFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  --gUdpManagerInstances;
}

bool UdpSocketManager::Init(int32_t id, uint8_t& numOfWorkThreads) {
  CriticalSectionScoped lock(critSect_.get());
  if (id_ != -1 || numOfWorkThreads_ != 0) return false;
  id_ = id;
  numOfWorkThreads_ = numOfWorkThreads == 0 ? 1 : numOfWorkThreads;
  return true;
}

int32_t UdpSocketManager::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

bool UdpSocketManager::Start() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::Start()", id_);
  CriticalSectionScoped lock(critSect_.get());
  if (!initialized_ && !StartWorkerThreads()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::Start() error starting worker "
               "threads",
               id_);
    return false;
  }
  stopped_ = false;
  return true;
}

bool UdpSocketManager::StartWorkerThreads() {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd_ < 0 || wakeFd_ < 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::StartWorkerThreads()"
               "_ioCompletioHandle == NULL: error:%d",
               id_, errno);
    return false;
  }
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;  // the wake-up
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  for (int i = 0; i < numOfWorkThreads_; ++i) {
    Trace::Add(kTraceMemory, kTraceTransport, id_,
               "UdpSocket2WorkerWindows created");
    workers_.emplace_back([this, i] { WorkerLoop(i); });
  }
  initialized_ = true;
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows::StartWorkerThreads %d number of work "
             "threads created and initialized",
             numOfWorkThreads_);
  return true;
}

void UdpSocketManager::WorkerLoop(int workerId) {
  pthread_setname_np(pthread_self(), "UdpSocketMgr");
  Trace::Add(kTraceStateInfo, kTraceTransport, id_,
             "Start UdpSocket2WorkerWindows");
  epoll_event events[16];
  for (;;) {
    const int n = epoll_wait(epollFd_, events, 16, kWaitMs);
    bool stop = false;
    for (int i = 0; i < n; ++i) {
      UdpSocketWrapper* socket =
          static_cast<UdpSocketWrapper*>(events[i].data.ptr);
      if (socket == nullptr) {
        Trace::Add(kTraceDebug, kTraceTransport, id_,
                   "UdpSocket2WorkerWindows(%d)::Process(), pSocket == 0, end "
                   "thread",
                   workerId);
        stop = true;
        continue;
      }
      bool callable;
      {
        CriticalSectionScoped lock(critSect_.get());
        callable = sockets_.count(socket) == 1 && socket->BeginCall();
      }
      if (!callable) continue;
      socket->OnReadable();
      socket->EndCall();
    }
    if (stop) break;
  }
  Trace::Add(kTraceStateInfo, kTraceTransport, id_,
             "Stop UdpSocket2WorkerWindows");
}

bool UdpSocketManager::StopWorkerThreads() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::StopWorkerThreads() Worker "
             "threadsStoped, numActicve Sockets=%d",
             id_, numActiveSockets_);
  // The wake-up stays readable, so every worker sees it; each is joined
  // before anything it uses goes away.
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof(one)) < 0) {
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "failed to stop worker thread");
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  initialized_ = false;
  return true;
}

bool UdpSocketManager::Stop() {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::Stop()", id_);
  CriticalSectionScoped lock(critSect_.get());
  if (!initialized_) return false;
  stopped_ = true;
  if (numActiveSockets_ != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::Stop() there is still active "
               "sockets",
               id_);
    return false;
  }
  return StopWorkerThreads();
}

bool UdpSocketManager::AddSocket(UdpSocketWrapper* socket) {
  Trace::Add(kTraceDebug, kTraceTransport, id_,
             "UdpSocket2ManagerWindows(%d)::AddSocketPrv()", id_);
  CriticalSectionScoped lock(critSect_.get());
  if (!initialized_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() manager not "
               "initialized",
               id_);
    return false;
  }
  if (socket == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() socket == NULL",
               id_);
    return false;
  }
  if (socket->GetFd() <= 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() socket->GetFd() "
               "== %d",
               id_, socket->GetFd());
    return false;
  }
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.ptr = socket;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, socket->GetFd(), &ev) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "UdpSocket2ManagerWindows(%d)::AddSocketPrv() Error adding to "
               "IO completion: %d",
               id_, errno);
    return false;
  }
  sockets_.insert(socket);
  ++numActiveSockets_;
  return true;
}

bool UdpSocketManager::RemoveSocket(UdpSocketWrapper* socket) {
  CriticalSectionScoped lock(critSect_.get());
  if (socket == nullptr || !initialized_) return false;
  if (sockets_.erase(socket) == 0) return false;
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, socket->GetFd(), nullptr);
  if (numActiveSockets_ > 0) --numActiveSockets_;
  return true;
}

uint32_t UdpSocketManager::NumberOfSockets() const {
  CriticalSectionScoped lock(critSect_.get());
  return numActiveSockets_;
}

}  // namespace morva
