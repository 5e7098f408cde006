/*
 * Resizes pictures of three packed 4:2:0 planes in two steps. Set checks and stores the sizes and
 * the filter; Scale then works out where the planes begin in both buffers and passes them to
 * pixan. Scale trusts the stored sizes only while scalerSet_ is true, so a successful Set has to
 * come first.
 */
#include "morva/video_modules/common_video/scaler.h"

#include <new>

#include "pixan/scale.h"

namespace morva {

namespace {

// YV12 can share the I420 path because Set demands one type for both sides: the two chroma planes
// are scaled alike and keep their order.
bool ScalerTypeSupported(VideoType type) {
  return type == kI420 || type == kIYUV || type == kYV12;
}

}  // namespace

Scaler::Scaler()
    : method_(kScaleBox),
      srcWidth_(0),
      srcHeight_(0),
      dstWidth_(0),
      dstHeight_(0),
      scalerSet_(false) {}

int32_t Scaler::Set(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                    int32_t dstHeight, VideoType srcType, VideoType dstType,
                    ScaleMethod method) {
  // Cleared before the checks, so a rejected call cannot leave earlier sizes in use.
  scalerSet_ = false;
  if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) {
    return -1;
  }
  if (srcType != dstType || !ScalerTypeSupported(srcType)) return -1;
  srcWidth_ = srcWidth;
  srcHeight_ = srcHeight;
  dstWidth_ = dstWidth;
  dstHeight_ = dstHeight;
  method_ = method;
  scalerSet_ = true;
  return 0;
}

int32_t Scaler::Scale(const uint8_t* srcFrame, uint8_t** dstFrame,
                      int32_t* dstSize) {
  if (srcFrame == nullptr || dstFrame == nullptr || dstSize == nullptr) {
    return -1;
  }
  if (!scalerSet_) return -2;
  const int32_t required = CalcBufferSize(
      kI420, static_cast<uint32_t>(dstWidth_), static_cast<uint32_t>(dstHeight_));
  if (required < 0) return -1;
  if (*dstFrame == nullptr || *dstSize < required) {
    // The old pixels are not kept. If the allocation fails, the caller is left with null and size
    // 0, a pair the next call can start from.
    delete[] *dstFrame;
    *dstFrame = new (std::nothrow) uint8_t[static_cast<size_t>(required)];
    *dstSize = *dstFrame != nullptr ? required : 0;
    if (*dstFrame == nullptr) return -1;
  }
  // Chroma sides round up: a 5x3 picture has 15 luma bytes and 3 * 2 = 6 in each chroma plane, 27
  // in all.
  const int srcHalf = (srcWidth_ + 1) / 2;
  const int dstHalf = (dstWidth_ + 1) / 2;
  // Widened before multiplying, so large sizes do not overflow 32 bits.
  const int64_t srcLuma = int64_t{srcWidth_} * srcHeight_;
  const int64_t dstLuma = int64_t{dstWidth_} * dstHeight_;
  const int64_t srcChroma = int64_t{srcHalf} * ((srcHeight_ + 1) / 2);
  const int64_t dstChroma = int64_t{dstHalf} * ((dstHeight_ + 1) / 2);
  uint8_t* dst = *dstFrame;
  return pixan::I420Scale(srcFrame, srcWidth_, srcFrame + srcLuma, srcHalf,
                          srcFrame + srcLuma + srcChroma, srcHalf, srcWidth_,
                          srcHeight_, dst, dstWidth_, dst + dstLuma, dstHalf,
                          dst + dstLuma + dstChroma, dstHalf, dstWidth_,
                          dstHeight_, method_);
}

}  // namespace morva
