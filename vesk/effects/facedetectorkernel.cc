/*
 * Passes frames on to the detector without changing the image itself.
 */
#include "vesk/effects/facedetectorkernel.h"

#include "vesk/base/logging.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

FaceDetectorKernel::FaceDetectorKernel(FaceDetector* detector) : detector_(detector) {
  if (detector_ == nullptr) LOG(LS_ERROR) << "NULL face detector pointer.";
}

std::string FaceDetectorKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "facedetector";
}

void FaceDetectorKernel::ProcessVideo(uint32_t frame_count, EffectImage* image) {
  // While inactive, frames are dropped before the null check, so a missing detector is logged per
  // frame only when the kernel is active.
  if (!active) return;
  if (detector_ == nullptr) {
    LOG(LS_ERROR) << "NULL face detector pointer.";
    return;
  }
  detector_->UpdateImage(frame_count, image);
}

}  // namespace vesk_effects
