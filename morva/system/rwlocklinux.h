// Read-write lock: a writer-preferring pthread rwlock when the system offers
// native locks, else an emulation from a lock and two condition variables
// that also prefers writers.
#ifndef MORVA_SYSTEM_RWLOCKLINUX_H_
#define MORVA_SYSTEM_RWLOCKLINUX_H_

#include <pthread.h>

#include <cstdint>

#include "morva/system/nativeprimitives.h"
#include "morva/system/rwlockwrapper.h"

namespace morva {

class ConditionVariableWrapper;
class CriticalSectionWrapper;

class RWLockLinux : public RWLockWrapper {
 public:
  RWLockLinux();
  ~RWLockLinux() override;

  void AcquireLockExclusive() override;
  void ReleaseLockExclusive() override;

  void AcquireLockShared() override;
  void ReleaseLockShared() override;

  // True when this lock uses the native form.
  bool native() const { return native_; }

  // Forgets the process-wide choice; the next Init looks again and finds
  // what |offer| says. Call only while no lock is being created.
  static void SetNativeAvailabilityForTesting(NativePrimitives offer);

 protected:
  int Init() override;

 private:
  pthread_rwlock_t lock_;
  bool native_;
  bool lock_initialised_;
  // Emulation only.
  CriticalSectionWrapper* critical_section_;
  ConditionVariableWrapper* read_condition_;
  ConditionVariableWrapper* write_condition_;
  int32_t readers_active_;
  bool writer_active_;
  int32_t readers_waiting_;
  int32_t writers_waiting_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_RWLOCKLINUX_H_
