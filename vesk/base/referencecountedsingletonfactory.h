// A factory of one shared instance: the first reference taken sets the
// instance up, the last one released cleans it up. Subclasses say how.
// Safe to use from any thread.
#ifndef VESK_BASE_REFERENCECOUNTEDSINGLETONFACTORY_H_
#define VESK_BASE_REFERENCECOUNTEDSINGLETONFACTORY_H_

#include <memory>

#include "vesk/base/criticalsection.h"
#include "vesk/base/logging.h"

namespace vesk_base {

template <typename Interface>
class ReferenceCountedSingletonFactory {
 public:
  ReferenceCountedSingletonFactory() = default;
  virtual ~ReferenceCountedSingletonFactory() = default;
  ReferenceCountedSingletonFactory(const ReferenceCountedSingletonFactory&) =
      delete;
  ReferenceCountedSingletonFactory& operator=(
      const ReferenceCountedSingletonFactory&) = delete;

  // The instance with one more reference; null (no reference taken) when it
  // could not be set up.
  Interface* GetInstance() {
    CritScope lock(&crit_);
    if (ref_count_ == 0 && !SetupInstance()) {
      LOG(LS_VERBOSE) << "Failed to setup instance";
      return nullptr;
    }
    ++ref_count_;
    LOG(LS_VERBOSE) << "Number of references: " << ref_count_;
    return instance_.get();
  }

  // Gives back a reference taken with GetInstance. A release without a
  // reference is logged and changes nothing.
  void ReleaseInstance() {
    CritScope lock(&crit_);
    if (ref_count_ <= 0) {
      LOG(LS_WARNING) << "Released an instance that holds no reference.";
      return;
    }
    --ref_count_;
    LOG(LS_VERBOSE) << "Number of references: " << ref_count_;
    if (ref_count_ == 0) CleanupInstance();
  }

  int ref_count() const {
    CritScope lock(&crit_);
    return ref_count_;
  }

 protected:
  // Makes |instance_|; false when it cannot be had. Runs under the lock.
  virtual bool SetupInstance() = 0;
  // Runs under the lock when the last reference goes.
  virtual void CleanupInstance() { instance_.reset(); }

  std::unique_ptr<Interface> instance_;

 private:
  mutable CriticalSection crit_;
  int ref_count_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_REFERENCECOUNTEDSINGLETONFACTORY_H_
