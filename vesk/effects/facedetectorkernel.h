// Hands each frame to the shared face detector, while active.
#ifndef VESK_EFFECTS_FACEDETECTORKERNEL_H_
#define VESK_EFFECTS_FACEDETECTORKERNEL_H_

#include "vesk/effects/kernel.h"

namespace vesk_effects {

class FaceDetector;

class FaceDetectorKernel : public Kernel {
 public:
  // |detector| is not owned; null is logged.
  explicit FaceDetectorKernel(FaceDetector* detector);
  std::string GetName() const override;
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

  bool active = true;

 private:
  FaceDetector* const detector_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTORKERNEL_H_
