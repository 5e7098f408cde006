// The engines' lock: recursive for the thread that holds it.
#ifndef MORVA_SYSTEM_CRITICALSECTIONWRAPPER_H_
#define MORVA_SYSTEM_CRITICALSECTIONWRAPPER_H_

namespace morva {

class CriticalSectionWrapper {
 public:
  // A new lock owned by the caller.
  static CriticalSectionWrapper* CreateCriticalSection();

  virtual ~CriticalSectionWrapper() {}

  // The holding thread may enter again; it must leave as often as it entered.
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// Enters the lock for the lifetime of the guard.
class CriticalSectionScoped {
 public:
  explicit CriticalSectionScoped(CriticalSectionWrapper* critsec)
      : ptr_crit_sec_(critsec) {
    ptr_crit_sec_->Enter();
  }

  ~CriticalSectionScoped() {
    if (ptr_crit_sec_) {
      ptr_crit_sec_->Leave();
      ptr_crit_sec_ = nullptr;
    }
  }

  CriticalSectionScoped(const CriticalSectionScoped&) = delete;
  CriticalSectionScoped& operator=(const CriticalSectionScoped&) = delete;

 private:
  CriticalSectionWrapper* ptr_crit_sec_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CRITICALSECTIONWRAPPER_H_
