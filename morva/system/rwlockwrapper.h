// Read-write lock of the engines. Not re-entrant: a thread that holds it
// must not take it again.
#ifndef MORVA_SYSTEM_RWLOCKWRAPPER_H_
#define MORVA_SYSTEM_RWLOCKWRAPPER_H_

namespace morva {

class RWLockWrapper {
 public:
  // A new lock owned by the caller, or null when its initialisation failed.
  static RWLockWrapper* CreateRWLock();

  virtual ~RWLockWrapper() {}

  virtual void AcquireLockExclusive() = 0;
  virtual void ReleaseLockExclusive() = 0;

  virtual void AcquireLockShared() = 0;
  virtual void ReleaseLockShared() = 0;

 protected:
  // 0 on success.
  virtual int Init() = 0;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_RWLOCKWRAPPER_H_
