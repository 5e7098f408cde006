/*
 * Runs one thread that repeatedly polls the epoll instance it is given and passes the pointer
 * stored in each ready event to the manager. Init() makes the thread object and Start() sets it
 * running, so Start() before Init() returns false. Run() is the static entry that leads back into
 * Process(), which makes one bounded wait per call.
 */
#include "morva/udp_transport/udpsocket2workerwindows.h"

#include <sys/epoll.h>

#include <atomic>

#include "morva/system/trace.h"
#include "morva/udp_transport/udpsocket2managerwindows.h"

namespace morva {

namespace {

// Counts across all managers in the process, so the workers of a later manager continue the
// numbering instead of starting again at 0.
std::atomic<int32_t> gUdpWorkerIds{0};

}  // namespace

UdpSocket2WorkerWindows::UdpSocket2WorkerWindows(
    UdpSocket2ManagerWindows* manager, int epollFd)
    : manager_(manager), epollFd_(epollFd), workerId_(gUdpWorkerIds++) {
  Trace::Add(kTraceMemory, kTraceTransport, -1,
             "UdpSocket2WorkerWindows created");
}

UdpSocket2WorkerWindows::~UdpSocket2WorkerWindows() {
  // The flag changes before the reset, so the thread has already been told to end when the wait
  // for it begins.
  if (pThread_ != nullptr) pThread_->SetNotAlive();
  // Deleting the thread object waits for a thread that still runs.
  pThread_.reset();
  Trace::Add(kTraceMemory, kTraceTransport, -1,
             "UdpSocket2WorkerWindows deleted");
}

int32_t UdpSocket2WorkerWindows::Init() {
  // A repeated call keeps the thread already made; after a failure init_ stays false, so the call
  // can be tried again.
  if (init_) return 0;
  pThread_.reset(ThreadWrapper::CreateThread(
      Run, this, kRealtimePriority, "UdpSocket2ManagerWindows_thread"));
  if (pThread_ == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, -1,
               "UdpSocket2WorkerWindows(%d)::Init(), error creating thread!",
               workerId_);
    return -1;
  }
  init_ = true;
  return 0;
}

bool UdpSocket2WorkerWindows::Start() {
  Trace::Add(kTraceStateInfo, kTraceTransport, -1,
             "Start UdpSocket2WorkerWindows");
  unsigned int threadId = 0;
  return pThread_ != nullptr && pThread_->Start(threadId);
}

bool UdpSocket2WorkerWindows::Stop() {
  Trace::Add(kTraceStateInfo, kTraceTransport, -1,
             "Stop UdpSocket2WorkerWindows");
  // Without a thread there is nothing to stop, which counts as success here but as failure in
  // Start().
  return pThread_ == nullptr || pThread_->Stop();
}

void UdpSocket2WorkerWindows::SetNotAlive() {
  Trace::Add(kTraceStateInfo, kTraceTransport, -1,
             "SetNotAlive UdpSocket2WorkerWindows");
  if (pThread_ != nullptr) pThread_->SetNotAlive();
}

bool UdpSocket2WorkerWindows::Run(ThreadObj obj) {
  return static_cast<UdpSocket2WorkerWindows*>(obj)->Process();
}

bool UdpSocket2WorkerWindows::Process() {
  epoll_event events[16];
  // A timeout gives 0 and an error -1; either way the loop below is skipped.
  const int n = epoll_wait(epollFd_, events, 16, kWaitMs);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.ptr == nullptr) {
      // The wake-up of a stop: the thread ends through its not-alive flag.
      Trace::Add(kTraceDebug, kTraceTransport, -1,
                 "UdpSocket2WorkerWindows(%d)::Process(), pSocket == 0, end "
                 "thread",
                 workerId_);
      continue;
    }
    manager_->SocketReady(events[i].data.ptr);
  }
  return true;
}

}  // namespace morva
