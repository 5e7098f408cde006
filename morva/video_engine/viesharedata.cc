#include "morva/video_engine/viesharedata.h"

#include <atomic>

#include "morva/system/cpuwrapper.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/vierendermanager.h"

namespace morva {

namespace {
// Counts the engines made in this process: the first is 1.
std::atomic<int> g_vieSharedDataInstances{0};
}  // namespace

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

}  // namespace morva
