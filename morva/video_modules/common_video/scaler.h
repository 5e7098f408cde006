// Resizes I420 pictures held in one buffer each (the common layout of
// conversions.h) with the colour library's plane scaler.
#ifndef MORVA_VIDEO_MODULES_COMMON_VIDEO_SCALER_H_
#define MORVA_VIDEO_MODULES_COMMON_VIDEO_SCALER_H_

#include <cstdint>

#include "morva/video_modules/common_video/conversions.h"

namespace morva {

// The colour library's filter modes.
enum ScaleMethod {
  kScalePoint = 0,
  kScaleBilinear = 1,
  kScaleBox = 2,
};

class Scaler {
 public:
  Scaler();
  ~Scaler() = default;

  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Sizes of at least 1 and equal source and destination types, I420, IYUV
  // or YV12: 0; otherwise -1, and the scaler is not set.
  int32_t Set(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
              int32_t dstHeight, VideoType srcType, VideoType dstType,
              ScaleMethod method);

  // Scales the picture at |srcFrame| into |*dstFrame|, which is replaced by
  // a buffer of the destination picture's size (made by new[]) when it is
  // null or |*dstSize| is smaller; |*dstSize| follows. The colour library's
  // result; -1 without a source (or out pointers), -2 before a Set.
  int32_t Scale(const uint8_t* srcFrame, uint8_t** dstFrame, int32_t* dstSize);

 private:
  ScaleMethod method_;
  int32_t srcWidth_;
  int32_t srcHeight_;
  int32_t dstWidth_;
  int32_t dstHeight_;
  bool scalerSet_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_COMMON_VIDEO_SCALER_H_
