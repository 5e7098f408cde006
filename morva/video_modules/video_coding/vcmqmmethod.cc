/*
 * Turns content metrics into a motion and a texture level and packs the two into one content
 * class. ComputeContentClass reads the metrics through the pointer left by UpdateContent, so they
 * must still exist at that time. Image type and frame-rate level come from static lookups that
 * touch no state.
 */
#include "morva/video_modules/video_coding/vcmqmmethod.h"

#include <cstdlib>

namespace morva {

namespace {

// In the order of VCMQmImageType, whose values index it.
constexpr uint32_t kQmImageTypePixels[kQmNumImageTypes] = {
    25344, 57024, 76800, 101376, 172800, 307200, 518400, 921600, 2073600};

constexpr float kQmLowMotionNfd = 0.04f;
constexpr float kQmHighMotionNfd = 0.075f;
constexpr float kQmLowTexture = 0.025f;
constexpr float kQmHighTexture = 0.035f;

}  // namespace

VCMQmMethod::VCMQmMethod()
    : contentMetrics_(nullptr),
      width_(0),
      height_(0),
      frameRate_(0.0f),
      nativeWidth_(0),
      nativeHeight_(0),
      nativeFrameRate_(0.0f),
      imageType_(kQmVga),
      frameRateLevel_(kQmFrameRateHigh),
      contentClass_(0),
      initialized_(false) {
  ResetQM();
}

VCMQmMethod::~VCMQmMethod() = default;

void VCMQmMethod::ResetQM() {
  motion_ = VCMContentLevel();
  spatial_ = VCMContentLevel();
  imageType_ = kQmVga;
  contentClass_ = 0;
}

void VCMQmMethod::UpdateContent(const VideoContentMetrics* contentMetrics) {
  contentMetrics_ = contentMetrics;
}

void VCMQmMethod::ComputeMotionNFD() {
  // Without metrics the earlier value is classed again; after a reset that is 0, hence low.
  if (contentMetrics_ != nullptr) {
    motion_.value = contentMetrics_->motion_magnitude;
  }
  if (motion_.value < kQmLowMotionNfd) {
    motion_.level = kQmLow;
  } else if (motion_.value > kQmHighMotionNfd) {
    motion_.level = kQmHigh;
  } else {
    motion_.level = kQmDefault;
  }
}

void VCMQmMethod::ComputeSpatial() {
  if (contentMetrics_ != nullptr) {
    spatial_.value = (contentMetrics_->spatial_pred_err +
                      contentMetrics_->spatial_pred_err_h +
                      contentMetrics_->spatial_pred_err_v) /
                     3.0f;
  }
  // Larger pictures show texture at a lower prediction error.
  const float scale = imageType_ > kQmVga ? 0.9f : 1.0f;
  // Above type 5 the limits drop to 0.0315 and 0.0225, so imageType_ must be current before this
  // runs.
  if (spatial_.value > scale * kQmHighTexture) {
    spatial_.level = kQmHigh;
  } else if (spatial_.value < scale * kQmLowTexture) {
    spatial_.level = kQmLow;
  } else {
    spatial_.level = kQmDefault;
  }
}

void VCMQmMethod::ComputeContentClass() {
  ComputeMotionNFD();
  ComputeSpatial();
  // High is 1 and medium 2, so high motion with medium texture gives 1 * 3 + 2 = 5. The class
  // stays within 0..8, which tables of nine entries rely on.
  contentClass_ = static_cast<uint8_t>(motion_.level * 3 + spatial_.level);
}

VCMQmImageType VCMQmMethod::GetImageType(uint16_t width, uint16_t height) {
  const int64_t pixels = int64_t{width} * height;
  int best = 0;
  int64_t bestDiff = std::llabs(pixels - kQmImageTypePixels[0]);
  // 640 x 360 is 230400 pixels: 57600 away from type 4 and 76800 from type 5, so it counts as type
  // 4.
  for (int i = 1; i < kQmNumImageTypes; ++i) {
    const int64_t diff = std::llabs(pixels - kQmImageTypePixels[i]);
    if (diff < bestDiff) {  // the lower type wins a tie
      best = i;
      bestDiff = diff;
    }
  }
  return static_cast<VCMQmImageType>(best);
}

VCMQmFrameRateLevel VCMQmMethod::FrameRateLevel(float frameRate) {
  if (frameRate < 10.0f) return kQmFrameRateLow;
  if (frameRate < 15.0f) return kQmFrameRateMiddle1;
  if (frameRate < 25.0f) return kQmFrameRateMiddle2;
  return kQmFrameRateHigh;
}

}  // namespace morva
