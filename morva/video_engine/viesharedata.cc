/*
 * Builds and takes down the state common to an engine's interfaces and does their shared
 * bookkeeping. The constructor gives one process thread to the channel and input managers and then
 * starts it; the destructor undoes this. API calls leave their error code in a single slot, where
 * a later error overwrites it and reading clears it.
 */
#include "morva/video_engine/viesharedata.h"

#include <atomic>

#include "morva/system/cpuwrapper.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/vierefcount.h"
#include "morva/video_engine/vierendermanager.h"

namespace morva {

namespace {
// Counts the engines made in this process: the first is 1.
std::atomic<int> g_vieSharedDataInstances{0};
}  // namespace

// The members are initialised in the order of their declaration, so the id and the core count must
// stay declared ahead of the managers built from them.
ViESharedData::ViESharedData()
    : instanceId_(++g_vieSharedDataInstances),
      numberCores_(CpuWrapper::ProcessorCount()),
      vieperformanceMonitor_(instanceId_),
      channelManager_(new ViEChannelManager(instanceId_, numberCores_)),
      inputManager_(new ViEInputManager(instanceId_)),
      renderManager_(new ViERenderManager(instanceId_)),
      moduleProcessThread_(ProcessThread::CreateProcessThread()) {
  Trace::CreateTrace();
  channelManager_->SetModuleProcessThread(*moduleProcessThread_);
  inputManager_->SetModuleProcessThread(*moduleProcessThread_);
  moduleProcessThread_->Start();
}

ViESharedData::~ViESharedData() {
  // The managers go first, while the process thread they were given still exists.
  inputManager_.reset();
  channelManager_.reset();
  renderManager_.reset();
  moduleProcessThread_->Stop();
  moduleProcessThread_.reset();
  Trace::ReturnTrace();
}

int ViESharedData::SetInitialized() {
  initialized_ = 1;
  return 0;
}

int ViESharedData::LastErrorInternal() const {
  const int error = lastError_;
  lastError_ = 0;
  return error;
}

// A count of 0 is a success and is returned as such; only a negative count means one release too
// many.
int ViESharedData::ReleaseInterface(ViERefCount& refCount, const char* apiCall,
                                    const char* tooMany, const char* countName,
                                    int errorOnTooMany) {
  Trace::Add(kTraceApiCall, kTraceVideo, instanceId_, "%s", apiCall);
  const int count = refCount.Decrement();
  if (count < 0) {
    Trace::Add(kTraceWarning, kTraceVideo, instanceId_, "%s", tooMany);
    if (errorOnTooMany != 0)
      SetLastError(errorOnTooMany);
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, instanceId_,
             "%s reference count: %d", countName, count);
  return count;
}

// Const and still able to record the error, because the last error is mutable.
bool ViESharedData::CheckInitialized(const char* function) const {
  if (Initialized())
    return true;
  SetLastError(12000);
  Trace::Add(kTraceError, kTraceVideo, ViETraceId(instanceId_),
             "%s - ViE instance %d not initialized", function, instanceId_);
  return false;
}

}  // namespace morva
