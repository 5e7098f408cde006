// "detect_face_test": marks each face point the shared face detector finds
// with an 11 by 11 opaque green square.
#ifndef VESK_EFFECTS_FACEDETECTORTESTEFFECT_H_
#define VESK_EFFECTS_FACEDETECTORTESTEFFECT_H_

#include "vesk/effects/effect.h"

namespace vesk_effects {

class FaceDetector;
class ResourceManager;

class FaceDetectorTestKernel : public Kernel {
 public:
  // The square's colour, 0xAARRGGBB.
  static constexpr uint32_t kMarkColour = 0xFF00FF00u;

  // |detector| is not owned; null is logged.
  explicit FaceDetectorTestKernel(FaceDetector* detector);
  std::string GetName() const override;
  // Squares reaching over the image's edges are cut there; those wholly
  // outside are not drawn.
  void ProcessVideo(uint32_t frame_count, EffectImage* image) override;

 private:
  FaceDetector* const detector_;
};

class FaceDetectorTestEffect : public Effect {
 public:
  FaceDetectorTestEffect(ResourceManager* manager, FaceDetector* detector);
  ~FaceDetectorTestEffect() override;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTORTESTEFFECT_H_
