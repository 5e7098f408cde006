#include "morva/video_modules/video_processing/vpmsimplespatialresampler.h"

#include "morva/video_modules/common_video/conversions.h"

namespace morva {

VPMSimpleSpatialResampler::VPMSimpleSpatialResampler() { Reset(); }

void VPMSimpleSpatialResampler::Reset() {
  resamplingMode_ = kFastRescaling;
  targetWidth_ = 0;
  targetHeight_ = 0;
}

void VPMSimpleSpatialResampler::SetInputFrameResampleMode(
    VideoFrameResampling mode) {
  resamplingMode_ = mode;
}

int32_t VPMSimpleSpatialResampler::SetTargetFrameSize(uint32_t width,
                                                      uint32_t height) {
  if (resamplingMode_ == kNoRescaling) return 0;
  // The design refuses only a size of 0. A size beyond 16 bits is refused
  // too: the scaler takes signed 32-bit sizes, and the picture's byte count
  // would overflow them.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return -3;
  targetWidth_ = width;
  targetHeight_ = height;
  return 0;
}

bool VPMSimpleSpatialResampler::ApplyResample(uint32_t width,
                                              uint32_t height) const {
  // By the design a resampler in its start mode resamples every frame whose
  // size differs from the target, also before any target was set: it then
  // scales to 0 x 0, the scaler refuses, and the preprocessor fails every
  // frame until the encoder sets a size. A module that was never given a
  // target has been asked for no resampling, so frames go on as they are
  // until a target is set (as in the mode without rescaling).
  if (resamplingMode_ == kNoRescaling || targetWidth_ == 0) return false;
  return width != targetWidth_ || height != targetHeight_;
}

int32_t VPMSimpleSpatialResampler::ResampleFrame(const VideoFrame& inFrame,
                                                 VideoFrame& outFrame) {
  if (resamplingMode_ == kNoRescaling ||
      (inFrame.Width() == targetWidth_ && inFrame.Height() == targetHeight_)) {
    return outFrame.CopyFrame(inFrame);
  }
  const int32_t set = scaler_.Set(
      static_cast<int32_t>(inFrame.Width()),
      static_cast<int32_t>(inFrame.Height()),
      static_cast<int32_t>(targetWidth_), static_cast<int32_t>(targetHeight_),
      kI420, kI420, kScaleBox);
  if (set != 0) return set;
  // The scaler reads a whole picture of the input's size; the design does
  // not check the input's length, so a short frame would be read past its
  // end. It is refused with the scaler's error instead.
  if (inFrame.Buffer() == nullptr ||
      inFrame.Length() < I420FrameLength(inFrame.Width(), inFrame.Height())) {
    return -4;
  }
  const uint32_t required =
      static_cast<uint32_t>(I420FrameLength(targetWidth_, targetHeight_));
  if (outFrame.VerifyAndAllocate(required) != 0) return -4;
  outFrame.SetTimeStamp(inFrame.TimeStamp());
  outFrame.SetWidth(targetWidth_);
  outFrame.SetHeight(targetHeight_);
  uint8_t* buffer = outFrame.Buffer();
  int32_t size = static_cast<int32_t>(outFrame.Size());
  // Large enough already: the scaler writes in place.
  if (scaler_.Scale(inFrame.Buffer(), &buffer, &size) != 0 ||
      buffer != outFrame.Buffer()) {
    return -4;
  }
  outFrame.SetLength(required);
  return 0;
}

}  // namespace morva
