/*
 * Turns the time the bucket spends above its maximum into a smoothed drop ratio, and that ratio
 * into a regular pattern of dropped and kept frames. Fill raises the level after an encode, Leak
 * lowers it once per frame interval and then updates the ratio, and DropFrame reads the ratio for
 * its answer. Without calls to Leak the ratio stays as it is, however full the bucket gets.
 */
#include "morva/video_modules/video_coding/framedropper.h"

#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/vcmnumeric.h"

namespace morva {

namespace {
// At this ratio DropFrame drops 24 frames for one kept: 1 / 0.04 - 1 + 0.5 = 24.5, truncated.
constexpr float kDropperMaxDropRatio = 0.96f;
constexpr float kDropperMinDenominator = 0.00001f;
}  // namespace

FrameDropper::FrameDropper(int32_t vcmId)
    : vcmId_(vcmId),
      keyFrameSizeAvgKbits_(0.9f),
      keyFrameRatio_(0.99f),
      keyFrameSpreadFrames_(0.0f),
      keyFrameCount_(0),
      accumulator_(0.0f),
      accumulatorMax_(0.0f),
      targetBitRate_(0.0f),
      dropNext_(false),
      dropRatio_(0.9f, kDropperMaxDropRatio),
      dropCount_(0),
      windowSize_(0.5f),
      incomingFrameRate_(30.0f),
      wasBelowMax_(true),
      enabled_(true) {
  Reset();
}

// Also turns a disabled dropper on again. Until SetRates is called the target is 300 kbit/s, and
// the maximum of 150 kbit is that rate over the half-second window.
void FrameDropper::Reset() {
  keyFrameRatio_.Reset(0.99f);
  // One key frame every ten seconds at 30 frames per second.
  keyFrameRatio_.Apply(1.0f, 1.0f / 300.0f);
  keyFrameSizeAvgKbits_.Reset(0.9f);
  keyFrameCount_ = 0;
  accumulator_ = 0.0f;
  accumulatorMax_ = 150.0f;
  targetBitRate_ = 300.0f;
  incomingFrameRate_ = 30.0f;
  keyFrameSpreadFrames_ = 0.5f * incomingFrameRate_;
  dropNext_ = false;
  dropRatio_.Reset(0.9f);
  dropRatio_.Apply(0.0f, 0.0f);
  dropCount_ = 0;
  windowSize_ = 0.5f;
  wasBelowMax_ = true;
  enabled_ = true;
}

void FrameDropper::Fill(uint32_t frameSizeBytes, bool deltaFrame) {
  if (!enabled_) return;
  float frameSizeKbits = 8.0f * static_cast<float>(frameSizeBytes) / 1000.0f;
  if (!deltaFrame) {
    keyFrameSizeAvgKbits_.Apply(1.0f, frameSizeKbits);
    keyFrameRatio_.Apply(1.0f, 1.0f);
    // The average part is paid back over the following frames.
    if (frameSizeKbits > keyFrameSizeAvgKbits_.Value()) {
      frameSizeKbits -= keyFrameSizeAvgKbits_.Value();
    } else {
      frameSizeKbits = 0.0f;
    }
    const float ratio = keyFrameRatio_.Value();
    // The payback lasts one mean key frame distance, but at most half a second. At 30 frames per
    // second a ratio of 0.1 gives 10 frames, while 1/300 gives the full 15.
    if (ratio > kDropperMinDenominator &&
        1.0f / ratio < keyFrameSpreadFrames_) {
      keyFrameCount_ = VcmTruncate<int32_t>(1.0f / ratio + 0.5f);
    } else {
      keyFrameCount_ = VcmTruncate<int32_t>(keyFrameSpreadFrames_ + 0.5f);
    }
  } else {
    keyFrameRatio_.Apply(1.0f, 0.0f);
  }
  accumulator_ += frameSizeKbits;
}

void FrameDropper::Leak(uint32_t inputFrameRate) {
  if (!enabled_ || inputFrameRate == 0 || targetBitRate_ < 0.0f) return;
  keyFrameSpreadFrames_ = 0.5f * static_cast<float>(inputFrameRate);
  float t = targetBitRate_ / static_cast<float>(inputFrameRate);
  // The key frame's share is taken off the drain, which may turn negative and raise the level.
  // With 1 kbit a frame and an average of 110 kbit over 15 frames, t is 1 - 7.33, so the bucket
  // gains 6.33 kbit.
  if (keyFrameCount_ > 0) {
    const float ratio = keyFrameRatio_.Value();
    if (ratio > 0.0f && 1.0f / ratio < keyFrameSpreadFrames_) {
      t -= keyFrameSizeAvgKbits_.Value() * ratio;
    } else {
      t -= keyFrameSizeAvgKbits_.Value() / keyFrameSpreadFrames_;
    }
    keyFrameCount_--;
  }
  accumulator_ -= t;
  UpdateRatio();
}

void FrameDropper::UpdateRatio() {
  if (accumulator_ > 1.3f * accumulatorMax_) {
    // Too far above: the ratio follows faster.
    dropRatio_.UpdateBase(0.8f);
  } else {
    dropRatio_.UpdateBase(0.9f);
  }
  if (accumulator_ > accumulatorMax_) {
    // Only a rise from below the maximum restarts the drop pattern; while the level stays above,
    // the pattern runs on undisturbed.
    if (wasBelowMax_) dropNext_ = true;
    dropRatio_.Apply(1.0f, 1.0f);
    dropRatio_.UpdateBase(0.9f);
  } else {
    dropRatio_.Apply(1.0f, 0.0f);
  }
  // Unused rate is not saved up as credit for a later burst.
  if (accumulator_ < 0.0f) accumulator_ = 0.0f;
  wasBelowMax_ = accumulator_ < accumulatorMax_;
  Trace::Add(kTraceDebug, kTraceVideoCoding, vcmId_,
             "FrameDropper: dropRatio = %f accumulator = %f, accumulatorMax = "
             "%f",
             dropRatio_.Value(), accumulator_, accumulatorMax_);
}

// The sign of dropCount_ tells which pattern is running, and a change of pattern flips it. A ratio
// of 0.75 gives a limit of 3: three drops, then one kept. A ratio of 0.25 gives -3: one drop takes
// the count to -1, two kept frames take it to -3, and a third kept frame sets it back to 0.
bool FrameDropper::DropFrame() {
  if (!enabled_) return false;
  if (dropNext_) {
    dropNext_ = false;
    dropCount_ = 0;
  }
  const float ratio = dropRatio_.Value();
  if (ratio >= 0.5f) {
    // Drops per kept frame.
    float denom = 1.0f - ratio;
    if (denom < kDropperMinDenominator) denom = kDropperMinDenominator;
    const int32_t limit = VcmTruncate<int32_t>(1.0f / denom - 1.0f + 0.5f);
    if (dropCount_ < 0) dropCount_ = ratio > 0.4f ? -dropCount_ : 0;
    if (dropCount_ < limit) {
      dropCount_++;
      return true;
    }
    dropCount_ = 0;
    return false;
  }
  if (ratio > 0.0f && ratio < 0.5f) {
    // Kept frames per drop.
    float denom = ratio;
    if (denom < kDropperMinDenominator) denom = kDropperMinDenominator;
    const int32_t limit = -VcmTruncate<int32_t>(1.0f / denom - 1.0f + 0.5f);
    if (dropCount_ > 0) dropCount_ = ratio < 0.6f ? -dropCount_ : 0;
    if (dropCount_ > limit) {
      if (dropCount_ == 0) {
        dropCount_--;
        return true;
      }
      dropCount_--;
      return false;
    }
    dropCount_ = 0;
    return false;
  }
  dropCount_ = 0;
  return false;
}

void FrameDropper::SetRates(float bitRate, float incomingFrameRate) {
  const float newMax = bitRate * windowSize_;
  // Must run before targetBitRate_ is overwritten, since it scales by new over old rate: going
  // from 30 to 15 kbit/s turns 184 kbit into 92. A level within the new maximum is left alone.
  if (targetBitRate_ > 0.0f && bitRate < targetBitRate_ &&
      accumulator_ > newMax) {
    // The bucket shrinks with the rate.
    accumulator_ = bitRate / targetBitRate_ * accumulator_;
  }
  targetBitRate_ = bitRate;
  if (incomingFrameRate > 0.0f) incomingFrameRate_ = incomingFrameRate;
  accumulatorMax_ = newMax;
}

float FrameDropper::ActualFrameRate(uint32_t inputFrameRate) const {
  if (!enabled_) return static_cast<float>(inputFrameRate);
  return static_cast<float>(inputFrameRate) * (1.0f - dropRatio_.Value());
}

}  // namespace morva
