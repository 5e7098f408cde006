// Watches the machine's processor load while an application observer is
// registered and warns it when the load is above 75 %.
#ifndef MORVA_VIDEO_ENGINE_VIEPERFORMANCEMONITOR_H_
#define MORVA_VIDEO_ENGINE_VIEPERFORMANCEMONITOR_H_

#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class CpuWrapper;
class EventWrapper;
class ThreadWrapper;
class ViEBaseObserver;

class ViEPerformanceMonitor {
 public:
  explicit ViEPerformanceMonitor(int engineId);
  ~ViEPerformanceMonitor();

  // 0, or -1 for a null observer, one already set or a thread that could
  // not start. Without a processor-load sampler: 0, and no observer kept.
  int Init(ViEBaseObserver* vieBaseObserver);
  int Terminate();
  bool ViEBaseObserverRegistered();

 private:
  static bool ViEMonitorThreadFunction(void* obj);
  bool ViEMonitorProcess();

  const int engineId_;
  std::unique_ptr<CriticalSectionWrapper> pointerCritsect_;
  ThreadWrapper* monitorThread_ = nullptr;
  std::unique_ptr<EventWrapper> monitorEvent_;
  std::unique_ptr<CpuWrapper> cpu_;
  ViEBaseObserver* vieBaseObserver_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEPERFORMANCEMONITOR_H_
