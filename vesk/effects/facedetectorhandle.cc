/*
 * Pairs one GetInstance with one ReleaseInstance on the factory.
 */
#include "vesk/effects/facedetectorhandle.h"

#include <utility>

namespace vesk_effects {

FaceDetectorHandle::FaceDetectorHandle(std::unique_ptr<Factory> factory)
    : factory_(std::move(factory)) {}

FaceDetectorHandle::~FaceDetectorHandle() {
  // A handle that never obtained a detector holds no reference, so it must not release one.
  if (detector_ && factory_) factory_->ReleaseInstance();
}

FaceDetector* FaceDetectorHandle::Get() {
  if (!detector_ && factory_) detector_ = factory_->GetInstance();
  return detector_;
}

}  // namespace vesk_effects
