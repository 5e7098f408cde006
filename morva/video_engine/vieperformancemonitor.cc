/*
 * Samples the processor load on a thread of its own and calls the observer when the load is too
 * high. Init() sets up the sampler, the timer and the thread, and stores the observer last;
 * Terminate() takes them down again. Both run against the monitor thread, so the pointers they
 * share are read and changed under pointerCritsect_. A null monitorThread_ tells the thread to
 * finish.
 */
#include "morva/video_engine/vieperformancemonitor.h"

#include "morva/system/cpuwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viebaseobserver.h"
#include "morva/video_engine/viedefines.h"

namespace morva {

namespace {
// Used both as the timer's period and as the limit of each wait.
constexpr unsigned long kViEMonitorPeriodMs = 975;
// The comparison is strict: 75 stays quiet, 76 raises the alarm.
constexpr int kViEMonitorAlarmLoad = 75;
}  // namespace

ViEPerformanceMonitor::ViEPerformanceMonitor(int engineId)
    : engineId_(engineId),
      pointerCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      monitorEvent_(EventWrapper::Create()) {}

// Ends the thread before the members it uses are destroyed.
ViEPerformanceMonitor::~ViEPerformanceMonitor() { Terminate(); }

int ViEPerformanceMonitor::Init(ViEBaseObserver* vieBaseObserver) {
  const char* fn = "morva::ViEPerformanceMonitor::Init";
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_), "%s", fn);
  CriticalSectionScoped cs(pointerCritsect_.get());
  // Checked before anything is created, so a refused second observer leaves the running watch as
  // it was.
  if (!vieBaseObserver || vieBaseObserver_) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "%s: Bad input argument or observer already set", fn);
    return -1;
  }
  cpu_.reset(CpuWrapper::CreateCpu());
  if (!cpu_) {
    Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_),
               "%s: Not supported", fn);
    return 0;
  }
  // The lock is held until Init() returns, so the new thread's first round cannot see half-set
  // pointers.
  if (!monitorThread_) {
    monitorEvent_->StartTimer(true, kViEMonitorPeriodMs);
    monitorThread_ = ThreadWrapper::CreateThread(
        ViEMonitorThreadFunction, this, kNormalPriority,
        "ViEPerformanceMonitor");
    unsigned int threadId = 0;
    if (monitorThread_ && monitorThread_->Start(threadId)) {
      Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
                 "%s: Performance monitor thread started %u", fn, threadId);
    } else {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
                 "%s: Could not start performance monitor", fn);
      // Undoes the start, so that a later Init() finds no thread and tries again. If
      // CreateThread() gave null, the delete does nothing.
      monitorEvent_->StopTimer();
      delete monitorThread_;
      monitorThread_ = nullptr;
      return -1;
    }
  }
  vieBaseObserver_ = vieBaseObserver;
  return 0;
}

int ViEPerformanceMonitor::Terminate() {
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_), "%s",
             "morva::ViEPerformanceMonitor::Terminate");
  // Locked by hand because the lock has to be given up halfway, while the thread is being stopped.
  pointerCritsect_->Enter();
  if (vieBaseObserver_) {
    vieBaseObserver_ = nullptr;
    monitorEvent_->StopTimer();
  }
  if (monitorThread_) {
    // The local copy is for Stop() and delete; the member becomes null under the lock as the sign
    // to finish.
    ThreadWrapper* thread = monitorThread_;
    monitorThread_ = nullptr;
    // Wakes the thread at once instead of letting it wait out the period.
    monitorEvent_->Set();
    // The thread takes the lock in every round.
    pointerCritsect_->Leave();
    // The wrapper is deleted only after a successful stop. Both branches take the lock again to
    // match the final Leave().
    if (thread->Stop()) {
      pointerCritsect_->Enter();
      delete thread;
    } else {
      pointerCritsect_->Enter();
    }
  }
  cpu_.reset();
  pointerCritsect_->Leave();
  return 0;
}

bool ViEPerformanceMonitor::ViEBaseObserverRegistered() {
  CriticalSectionScoped cs(pointerCritsect_.get());
  return vieBaseObserver_ != nullptr;
}

bool ViEPerformanceMonitor::ViEMonitorThreadFunction(void* obj) {
  return static_cast<ViEPerformanceMonitor*>(obj)->ViEMonitorProcess();
}

bool ViEPerformanceMonitor::ViEMonitorProcess() {
  // Waits without the lock; otherwise Init() and Terminate() could be held up for a whole period.
  monitorEvent_->Wait(kViEMonitorPeriodMs);
  CriticalSectionScoped cs(pointerCritsect_.get());
  if (!monitorThread_)
    return false;
  if (cpu_) {
    const int32_t cpuLoad = cpu_->CpuUsage();
    // A negative load never passes the comparison, so the cast gets only values above 75. The
    // observer is called with the lock held, so a Terminate() on another thread waits until it
    // returns.
    if (cpuLoad > kViEMonitorAlarmLoad && vieBaseObserver_)
      vieBaseObserver_->PerformanceAlarm(static_cast<unsigned int>(cpuLoad));
  }
  return true;
}

}  // namespace morva
