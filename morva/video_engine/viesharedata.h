// The state that all of a video engine's API objects share: its three
// managers, its performance monitor, the module process thread, the
// initialised flag and the last API error.
#ifndef MORVA_VIDEO_ENGINE_VIESHAREDDATA_H_
#define MORVA_VIDEO_ENGINE_VIESHAREDDATA_H_

#include <memory>

#include "morva/video_engine/vieperformancemonitor.h"

namespace morva {

class ViERefCount;

class ProcessThread;
class ViEChannelManager;
class ViEInputManager;
class ViERenderManager;

class ViESharedData {
 public:
  ViESharedData();
  ~ViESharedData();

  bool Initialized() const { return initialized_ != 0; }
  int SetInitialized();
  void SetLastError(const int error) const { lastError_ = error; }
  // The last error, reset to 0.
  int LastErrorInternal() const;
  int NumberOfCores() const { return numberCores_; }
  int instance_id() const { return instanceId_; }

  // What every interface's Release() does: counts the reference down and
  // traces the call and the count; released more often than taken, it
  // traces `tooMany`, sets `errorOnTooMany` as the last error (0: none) and
  // returns -1. `countName` begins the count's line.
  int ReleaseInterface(ViERefCount& refCount, const char* apiCall,
                       const char* tooMany, const char* countName,
                       int errorOnTooMany);
  // True once Init has run; before, error 12000 and a trace naming
  // `function`.
  bool CheckInitialized(const char* function) const;
  // 0 for a result of 0, else -1 with `code` as the last error.
  int Result(int result, int code) const {
    if (result == 0)
      return 0;
    SetLastError(code);
    return -1;
  }

  ViEPerformanceMonitor* vie_performance_monitor() {
    return &vieperformanceMonitor_;
  }
  ViEChannelManager* channel_manager() { return channelManager_.get(); }
  ViEInputManager* input_manager() { return inputManager_.get(); }
  ViERenderManager* render_manager() { return renderManager_.get(); }

 private:
  const int instanceId_;
  int initialized_ = 0;
  const int numberCores_;
  ViEPerformanceMonitor vieperformanceMonitor_;
  std::unique_ptr<ViEChannelManager> channelManager_;
  std::unique_ptr<ViEInputManager> inputManager_;
  std::unique_ptr<ViERenderManager> renderManager_;
  std::unique_ptr<ProcessThread> moduleProcessThread_;
  mutable int lastError_ = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIESHAREDDATA_H_
