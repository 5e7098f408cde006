/*
 * Calls one registered observer from Process and tells the process thread when the next call is
 * due. The lock is held during the callback, so the observer cannot be removed halfway through.
 */
#include "morva/voice_engine/monitor_module.h"

#include "morva/system/ticktime.h"

namespace morva {
namespace voe {

MonitorModule::MonitorModule()
    : callback_crit_sect_(CriticalSectionWrapper::CreateCriticalSection()),
      last_process_time_(TickTime::TickCount32()) {}

MonitorModule::~MonitorModule() = default;

int32_t MonitorModule::RegisterObserver(MonitorObserver& observer) {
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (observer_ != nullptr) return -1;
  observer_ = &observer;
  return 0;
}

int32_t MonitorModule::DeRegisterObserver() {
  CriticalSectionScoped cs(callback_crit_sect_.get());
  observer_ = nullptr;
  return 0;
}

int32_t MonitorModule::TimeUntilNextProcess() {
  const uint32_t now = TickTime::TickCount32();
  // The unsigned difference survives the wrap of the 32-bit tick: from 0xFFFFFFF0 to 0x10 is 32
  // ms, leaving 968. An overdue call gives a negative value.
  return 1000 - static_cast<int32_t>(now - last_process_time_);
}

int32_t MonitorModule::Process() {
  // Stamped before the callback, so the observer's own running time does not lengthen the
  // interval.
  last_process_time_ = TickTime::TickCount32();
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (observer_ != nullptr) observer_->OnPeriodicProcess();
  return 0;
}

}  // namespace voe
}  // namespace morva
