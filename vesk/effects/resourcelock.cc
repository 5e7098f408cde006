/*
 * Leaves the lock of a held resource on release, destruction or replacement, and casts the
 * resource to a class after its kind() matches.
 */
#include "vesk/effects/resourcelock.h"

namespace vesk_effects {

ResourceLock::~ResourceLock() { Release(); }

ImageResource* ResourceLock::image() const {
  return resource_ != nullptr && resource_->kind() == Resource::kImage
             ? static_cast<ImageResource*>(resource_)
             : nullptr;
}

AudioResource* ResourceLock::audio() const {
  return resource_ != nullptr && resource_->kind() == Resource::kAudio
             ? static_cast<AudioResource*>(resource_)
             : nullptr;
}

void ResourceLock::Release() {
  if (resource_ != nullptr) resource_->lock()->Leave();
  // Cleared so that a second Release, such as the destructor's, does not leave the lock twice.
  resource_ = nullptr;
}

void ResourceLock::Hold(Resource* resource) {
  Release();
  resource_ = resource;
}

}  // namespace vesk_effects
