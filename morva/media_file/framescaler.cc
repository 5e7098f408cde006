/*
 * Scales an I420 picture into a spare frame and swaps that with the caller's. The scaler and the
 * spare frame persist between calls, so calls on one object must not overlap.
 */
#include "morva/media_file/framescaler.h"

namespace morva {

FrameScaler::FrameScaler() = default;

FrameScaler::~FrameScaler() = default;

int32_t FrameScaler::ResizeFrameIfNeeded(VideoFrame& videoFrame,
                                         uint32_t outWidth,
                                         uint32_t outHeight) {
  if (videoFrame.Length() == 0)
    return -1;
  if (videoFrame.Width() == outWidth && videoFrame.Height() == outHeight)
    return 0;
  // The source must hold a whole picture of the size it claims.
  if (videoFrame.Length() <
      I420FrameLength(videoFrame.Width(), videoFrame.Height())) {
    return -1;
  }
  if (scaler_.Set(static_cast<int32_t>(videoFrame.Width()),
                  static_cast<int32_t>(videoFrame.Height()),
                  static_cast<int32_t>(outWidth),
                  static_cast<int32_t>(outHeight), kI420, kI420,
                  kScaleBox) != 0) {
    return -1;
  }
  // I420 takes one and a half bytes per pixel: 176 x 144 needs 38016.
  const int32_t requiredSize = CalcBufferSize(kI420, outWidth, outHeight);
  if (requiredSize <= 0 ||
      scaledVideoFrame_.VerifyAndAllocate(static_cast<uint32_t>(requiredSize)) !=
          0) {
    return -1;
  }
  uint8_t* scaledBuffer = scaledVideoFrame_.Buffer();
  int32_t scaledSize = static_cast<int32_t>(scaledVideoFrame_.Size());
  const int32_t result =
      scaler_.Scale(videoFrame.Buffer(), &scaledBuffer, &scaledSize);
  // |videoFrame| has not been modified up to here, so a failure leaves the caller's picture
  // intact.
  if (result < 0)
    return result;
  scaledVideoFrame_.SetWidth(outWidth);
  scaledVideoFrame_.SetHeight(outHeight);
  scaledVideoFrame_.SetLength(static_cast<uint32_t>(requiredSize));
  // Times must be copied before the swap, after which the spare frame holds the old picture and
  // its buffer for the next call.
  scaledVideoFrame_.SetRenderTime(videoFrame.RenderTimeMs());
  scaledVideoFrame_.SetTimeStamp(videoFrame.TimeStamp());
  videoFrame.SwapFrame(scaledVideoFrame_);
  return 0;
}

}  // namespace morva
