// The counted form of a capture module the factories hand out: AddRef and
// Release count atomically, the last Release deletes the module.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_REFCOUNTEDMODULE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_REFCOUNTEDMODULE_H_

#include <cstdint>
#include <utility>

#include "morva/system/atomic32.h"

namespace morva {
namespace videocapturemodule {

template <class T>
class RefCountedModule : public T {
 public:
  template <typename... Args>
  explicit RefCountedModule(Args&&... args)
      : T(std::forward<Args>(args)...) {}

  int32_t AddRef() override { return ++_refCount; }
  int32_t Release() override {
    const int32_t count = --_refCount;
    if (count == 0)
      delete this;
    return count;
  }

 private:
  Atomic32 _refCount{0};
};

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_REFCOUNTEDMODULE_H_
