/*
 * Keeps a decaying mean and mean square for every pixel position. A pixel is replaced by its mean
 * when both the variance and its distance from the mean are small. ProcessFrame updates the
 * moments before it tests them, so frames must come in order from one stream, and Reset discards
 * the history.
 */
#include "morva/video_modules/video_processing/vpmdenoising.h"

#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr uint32_t kVpmDenoiseFactor = 179;     // of 256: memory
constexpr uint32_t kVpmDenoiseNewFactor = 77;   // 256 - 179
constexpr int32_t kVpmDenoiseThreshold = 19200;  // Q8

}  // namespace

VPMDenoising::VPMDenoising() : id_(0), frameSize_(0) {}

void VPMDenoising::Reset() {
  frameSize_ = 0;
  moment1_.clear();
  moment2_.clear();
}

int32_t VPMDenoising::ProcessFrame(uint8_t* frame, uint32_t width,
                                   uint32_t height) {
  if (frame == nullptr) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Null frame pointer");
    return -1;
  }
  if (width == 0 || height == 0) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Invalid frame size");
    return -1;
  }
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels != frameSize_) {
    moment1_.assign(pixels, 0);
    moment2_.assign(pixels, 0);
    frameSize_ = pixels;
  }
  int32_t replaced = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint32_t p = frame[i];
    uint32_t& mean = moment1_[i];
    uint32_t& meanSquare = moment2_[i];
    mean = (kVpmDenoiseFactor * mean + kVpmDenoiseNewFactor * 256 * p) >> 8;
    // The factors add up to 256, so the largest sum, 256 * 256 * 65025 = 4261478400, still fits 32
    // unsigned bits.
    meanSquare =
        (kVpmDenoiseFactor * meanSquare + kVpmDenoiseNewFactor * 256 * p * p) >>
        8;
    // A variance slightly below 0 from truncation counts as still.
    const int32_t variance =
        static_cast<int32_t>(meanSquare - ((mean * mean) >> 8));
    const int32_t deviation =
        static_cast<int32_t>(p * 256) - static_cast<int32_t>(mean);
    // The mean already includes this pixel, so the deviation is at most about 45646 and its square
    // fits a signed 32-bit value.
    if (variance < kVpmDenoiseThreshold &&
        ((deviation * deviation) >> 8) < kVpmDenoiseThreshold) {
      frame[i] = static_cast<uint8_t>(mean >> 8);
      replaced++;
    }
  }
  return replaced;
}

}  // namespace morva
