// The content side of the quality-mode selection: the motion and texture
// levels of the content metrics, the content class they make, the image
// type of a picture size and the level of a frame rate.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMMETHOD_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMMETHOD_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocontentmetrics.h"

namespace morva {

enum VCMQmContentLevel : uint8_t {
  kQmLow = 0,
  kQmHigh = 1,
  kQmDefault = 2,  // medium
};

// Picture sizes, 176 x 144 (0) to 1920 x 1080 (8).
enum VCMQmImageType : uint8_t {
  kQmQcif = 0,
  kQmHcif = 1,
  kQmQvga = 2,
  kQmCif = 3,
  kQmHvga = 4,
  kQmVga = 5,
  kQmQfullHd = 6,
  kQmWhd = 7,
  kQmFullHd = 8,
  kQmNumImageTypes = 9,
};

enum VCMQmFrameRateLevel : uint8_t {
  kQmFrameRateLow = 0,      // below 10
  kQmFrameRateMiddle1 = 1,  // below 15
  kQmFrameRateMiddle2 = 2,  // below 25
  kQmFrameRateHigh = 3,
};

struct VCMContentLevel {
  float value = 0.0f;
  VCMQmContentLevel level = kQmDefault;
};

class VCMQmMethod {
 public:
  VCMQmMethod();
  virtual ~VCMQmMethod();

  // Levels medium, values 0, image type 5, content class 0.
  void ResetQM();
  // The metrics the next selection reads (not owned; null allowed).
  void UpdateContent(const VideoContentMetrics* contentMetrics);
  // Motion level * 3 + spatial level.
  void ComputeContentClass();

  static VCMQmImageType GetImageType(uint16_t width, uint16_t height);
  static VCMQmFrameRateLevel FrameRateLevel(float frameRate);

  uint8_t ContentClass() const { return contentClass_; }

 protected:
  void ComputeMotionNFD();
  void ComputeSpatial();

  const VideoContentMetrics* contentMetrics_;
  uint16_t width_;
  uint16_t height_;
  float frameRate_;
  uint16_t nativeWidth_;
  uint16_t nativeHeight_;
  float nativeFrameRate_;
  VCMQmImageType imageType_;
  VCMQmFrameRateLevel frameRateLevel_;
  VCMContentLevel motion_;
  VCMContentLevel spatial_;
  uint8_t contentClass_;
  bool initialized_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMMETHOD_H_
