/*
 * Draws a square at the points the face detector reports in a video frame. The effect registers a
 * single kernel; for a frame, that kernel passes the image to the detector first, then queries the
 * points and paints into the same image. The detector is held as a raw pointer, so it has to
 * outlive the effect.
 */
#include "vesk/effects/facedetectortesteffect.h"

#include <algorithm>
#include <memory>

#include "vesk/base/logging.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

FaceDetectorTestKernel::FaceDetectorTestKernel(FaceDetector* detector) : detector_(detector) {
  if (detector_ == nullptr) LOG(LS_ERROR) << "NULL face detector pointer.";
}

std::string FaceDetectorTestKernel::GetName() const {
  return std::string(kKernelIdPrefix) + "facedetectortest";
}

void FaceDetectorTestKernel::ProcessVideo(uint32_t frame_count, EffectImage* image) {
  if (detector_ == nullptr) {
    LOG(LS_ERROR) << "NULL face detector pointer.";
    return;
  }
  if (image == nullptr) {
    LOG(LS_ERROR) << "NULL image pointer.";
    return;
  }
  detector_->UpdateImage(frame_count, image);
  if (!detector_->HasAllFeatures()) return;
  // Points 0 to 13: "hand_center" is marked whenever the detector gives it.
  for (int i = 0; i < kFaceMarkCount; ++i) {
    float x = 0, y = 0;
    if (!detector_->GetFeature(i, &x, &y)) continue;
    const int cx = TruncateToInt(x + 0.5), cy = TruncateToInt(y + 0.5);
    const ImagePoint top_left{std::max(cx - 5, 0), std::max(cy - 5, 0)};
    const ImagePoint bottom_right{std::min(cx + 5, image->width() - 1),
                                  std::min(cy + 5, image->height() - 1)};
    // Clamping leaves an inverted range for a square wholly outside. With a width of 640, cx = 638
    // gives 633 to 639 and is drawn, while cx = 650 gives 645 to 639 and is skipped.
    if (top_left.x > bottom_right.x || top_left.y > bottom_right.y) continue;
    image->DrawFilledRectangle(top_left, bottom_right, kMarkColour);
  }
}

FaceDetectorTestEffect::FaceDetectorTestEffect(ResourceManager* manager, FaceDetector* detector)
    : Effect(manager) {
  AddKernel(std::make_unique<FaceDetectorTestKernel>(detector));
}

FaceDetectorTestEffect::~FaceDetectorTestEffect() { DeleteKernels(); }

}  // namespace vesk_effects
