// A module of the engine's process thread that calls its observer about
// once a second: how the transmit mixer's warnings reach the client from
// outside the capture thread.
#ifndef MORVA_VOICE_ENGINE_MONITOR_MODULE_H_
#define MORVA_VOICE_ENGINE_MONITOR_MODULE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"

namespace morva {
namespace voe {

class MonitorObserver {
 public:
  virtual void OnPeriodicProcess() = 0;

 protected:
  virtual ~MonitorObserver() {}
};

class MonitorModule : public Module {
 public:
  MonitorModule();
  ~MonitorModule() override;

  MonitorModule(const MonitorModule&) = delete;
  MonitorModule& operator=(const MonitorModule&) = delete;

  // -1 when an observer is set.
  int32_t RegisterObserver(MonitorObserver& observer);
  // Waits for a call of the observer that runs.
  int32_t DeRegisterObserver();

  int32_t ChangeUniqueId(const int32_t) override { return 0; }
  // 1000 ms after the last Process, on the system's millisecond timer.
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

 private:
  MonitorObserver* observer_ = nullptr;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;
  std::atomic<uint32_t> last_process_time_;
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_MONITOR_MODULE_H_
