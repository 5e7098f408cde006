// The application's receiver of the engine's processor-load alarms.
#ifndef MORVA_VIDEO_ENGINE_VIEBASEOBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIEBASEOBSERVER_H_

namespace morva {

class ViEBaseObserver {
 public:
  // |cpuLoad| in per cent.
  virtual void PerformanceAlarm(const unsigned int cpuLoad) = 0;

 protected:
  virtual ~ViEBaseObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEBASEOBSERVER_H_
