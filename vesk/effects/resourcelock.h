// Holds at most one resource with its lock taken, so that the resource can
// be neither replaced nor deleted while an effect reads it.
#ifndef VESK_EFFECTS_RESOURCELOCK_H_
#define VESK_EFFECTS_RESOURCELOCK_H_

#include "vesk/effects/resource.h"

namespace vesk_effects {

class ResourceLock {
 public:
  ResourceLock() = default;
  // Leaves the held resource's lock.
  ~ResourceLock();
  ResourceLock(const ResourceLock&) = delete;
  ResourceLock& operator=(const ResourceLock&) = delete;

  // The held resource, or null.
  Resource* resource() const { return resource_; }
  // The held resource as that kind, or null when it is another kind.
  ImageResource* image() const;
  AudioResource* audio() const;

  // Leaves the held resource's lock; nothing is held then.
  void Release();
  // |resource|, whose lock the caller has taken, in place of the held one.
  void Hold(Resource* resource);

 private:
  Resource* resource_ = nullptr;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCELOCK_H_
