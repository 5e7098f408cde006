// Condition variable: a pthread condition variable on the caller's lock when
// the system offers native ones, else the two-generation emulation built from
// a lock of its own and three events.
#ifndef MORVA_SYSTEM_CONDITIONVARIABLELINUX_H_
#define MORVA_SYSTEM_CONDITIONVARIABLELINUX_H_

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/nativeprimitives.h"

namespace morva {

class CriticalSectionLinux;

class ConditionVariableLinux : public ConditionVariableWrapper {
 public:
  ConditionVariableLinux();
  ~ConditionVariableLinux() override;

  bool Sleep(CriticalSectionWrapper& crit_sect,
             unsigned long max_time_in_ms) override;
  void Sleep(CriticalSectionWrapper& crit_sect) override;
  void Wake() override;
  void WakeAll() override;

  // True when this condition variable uses the native form.
  bool native() const { return native_; }

  // Forgets the process-wide choice; the next creation looks again and finds
  // what |offer| says. Call only while no condition variable is being made.
  static void SetNativeAvailabilityForTesting(NativePrimitives offer);

 private:
  class Events;

  pthread_cond_t cond_;
  bool native_;
  // Emulation only: waiters per wake-all generation, the generation the last
  // WakeAll signalled, the lock of these counts, and the events.
  int32_t num_waiters_[2];
  int eventID_;
  CriticalSectionLinux* num_waiters_crit_sect_;
  std::unique_ptr<Events> events_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CONDITIONVARIABLELINUX_H_
