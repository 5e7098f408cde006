// Condition variable of the engines, used with a CriticalSectionWrapper.
#ifndef MORVA_SYSTEM_CONDITIONVARIABLEWRAPPER_H_
#define MORVA_SYSTEM_CONDITIONVARIABLEWRAPPER_H_

namespace morva {

class CriticalSectionWrapper;

class ConditionVariableWrapper {
 public:
  // A new condition variable owned by the caller.
  static ConditionVariableWrapper* CreateConditionVariable();

  virtual ~ConditionVariableWrapper() {}

  // Leaves |crit_sect| while sleeping and holds it again on return. The lock
  // must be held exactly once by the calling thread. Returns false when
  // |max_time_in_ms| ran out.
  virtual bool Sleep(CriticalSectionWrapper& crit_sect,
                     unsigned long max_time_in_ms) = 0;
  // Sleeps without a time limit.
  virtual void Sleep(CriticalSectionWrapper& crit_sect) = 0;

  // Wakes one sleeping thread.
  virtual void Wake() = 0;
  // Wakes every thread sleeping now.
  virtual void WakeAll() = 0;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CONDITIONVARIABLEWRAPPER_H_
