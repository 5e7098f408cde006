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

// Holds a read-write lock shared, or exclusively, for a scope; a null lock
// is not taken.
class ReadLockScoped {
 public:
  explicit ReadLockScoped(RWLockWrapper* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->AcquireLockShared();
  }
  ~ReadLockScoped() {
    if (lock_ != nullptr) lock_->ReleaseLockShared();
  }
  ReadLockScoped(const ReadLockScoped&) = delete;
  ReadLockScoped& operator=(const ReadLockScoped&) = delete;

 private:
  RWLockWrapper* lock_;
};

class WriteLockScoped {
 public:
  explicit WriteLockScoped(RWLockWrapper* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->AcquireLockExclusive();
  }
  ~WriteLockScoped() {
    if (lock_ != nullptr) lock_->ReleaseLockExclusive();
  }
  WriteLockScoped(const WriteLockScoped&) = delete;
  WriteLockScoped& operator=(const WriteLockScoped&) = delete;

 private:
  RWLockWrapper* lock_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_RWLOCKWRAPPER_H_
