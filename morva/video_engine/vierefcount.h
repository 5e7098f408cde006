// The reference count of one engine interface, with a lock of its own.
#ifndef MORVA_VIDEO_ENGINE_VIEREFCOUNT_H_
#define MORVA_VIDEO_ENGINE_VIEREFCOUNT_H_

#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class ViERefCount {
 public:
  ViERefCount() : crit_(CriticalSectionWrapper::CreateCriticalSection()) {}
  // The new count.
  int Increment() {
    CriticalSectionScoped lock(crit_.get());
    return ++count_;
  }
  int Decrement() {
    CriticalSectionScoped lock(crit_.get());
    return --count_;
  }
  int GetCount() const {
    CriticalSectionScoped lock(crit_.get());
    return count_;
  }

 private:
  int count_ = 0;
  std::unique_ptr<CriticalSectionWrapper> crit_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEREFCOUNT_H_
