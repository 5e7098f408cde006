/*
 * Measures the incoming frame rate from arrival times and decides which frames to drop so that
 * about the target rate remains. For each frame UpdateIncomingFrameRate must come first, then
 * DropFrame, which compares the measured rate with the target. The counters spread the drops out,
 * and overShootModifier_ carries a division's remainder into the next decisions.
 */
#include "morva/video_modules/video_processing/vpmvideodecimator.h"

#include <algorithm>
#include <cstring>

#include "morva/system/ticktime.h"

namespace morva {

namespace {

constexpr int64_t kVpmFrameRateWindowMs = 2000;

}  // namespace

VPMVideoDecimator::VPMVideoDecimator() { Reset(); }

void VPMVideoDecimator::Reset() {
  overShootModifier_ = 0;
  dropCount_ = 0;
  keepCount_ = 0;
  targetFrameRate_ = 30;
  incomingFrameRate_ = 0.0f;
  maxFrameRate_ = 30;
  std::memset(incomingFrameTimes_, 0, sizeof(incomingFrameTimes_));
  enableTemporalDecimation_ = true;
}

int32_t VPMVideoDecimator::SetMaxFrameRate(uint32_t maxFrameRate) {
  if (maxFrameRate == 0) return -3;
  maxFrameRate_ = maxFrameRate;
  // A lower maximum pulls the target down; raising it later does not bring the target back up.
  if (targetFrameRate_ > maxFrameRate_) targetFrameRate_ = maxFrameRate_;
  return 0;
}

int32_t VPMVideoDecimator::SetTargetFrameRate(uint32_t frameRate) {
  if (frameRate == 0) return -3;
  targetFrameRate_ = std::min(maxFrameRate_, frameRate);
  return 0;
}

void VPMVideoDecimator::UpdateIncomingFrameRate() {
  const int64_t now = TickTime::Now();
  if (incomingFrameTimes_[0] != 0) {
    std::memmove(incomingFrameTimes_ + 1, incomingFrameTimes_,
                 (kFrameCountHistorySize - 1) * sizeof(incomingFrameTimes_[0]));
  }
  incomingFrameTimes_[0] = now;
  ProcessIncomingFrameRate(now);
}

void VPMVideoDecimator::ProcessIncomingFrameRate(int64_t now) {
  int frames = 0;
  for (int i = 1; i < kFrameCountHistorySize - 1; ++i) {
    if (incomingFrameTimes_[i] <= 0 ||
        now - incomingFrameTimes_[i] > kVpmFrameRateWindowMs) {
      break;
    }
    frames++;
  }
  if (frames == 0) {
    incomingFrameRate_ = 0.0f;
    return;
  }
  const int64_t span = now - incomingFrameTimes_[frames];
  // Thirty intervals over 1000 ms give 30. A span of 0 ms counts as a rate of 1.
  incomingFrameRate_ =
      span > 0 ? frames * 1000.0f / static_cast<float>(span) : 1.0f;
}

bool VPMVideoDecimator::DropFrame() {
  if (!enableTemporalDecimation_) return false;
  if (incomingFrameRate_ <= 0) return false;
  const uint32_t incoming = static_cast<uint32_t>(incomingFrameRate_ + 0.5f);
  if (targetFrameRate_ == 0) return true;
  if (targetFrameRate_ >= incoming) return false;
  int32_t overshoot = overShootModifier_ + static_cast<int32_t>(incoming) -
                      static_cast<int32_t>(targetFrameRate_);
  if (overshoot < 0) {
    overshoot = 0;
    overShootModifier_ = 0;
  }
  const uint32_t o = static_cast<uint32_t>(overshoot);
  if (o != 0 && 2 * o < incoming) {
    // Few drops: keep incoming / o frames between them.
    if (dropCount_ != 0) {
      dropCount_ = 0;
      return true;
    }
    // With 30 incoming and 20 wanted, o is 10: at a count of 3 a frame is dropped and the count
    // restarts at 1, so two of three frames stay.
    if (keepCount_ >= incoming / o) {
      keepCount_ = 1;
      overShootModifier_ = -static_cast<int32_t>((incoming % o) / 3);
      return true;
    }
    keepCount_++;
    return false;
  }
  // Many drops: drop o / target frames between those kept.
  keepCount_ = 0;
  // With 30 incoming and 12 wanted, o is 18: one drop, then a kept frame. The remainder 6 raises o
  // to 24, so two drops precede the next kept frame, which makes two of five.
  if (dropCount_ < o / targetFrameRate_) {
    dropCount_++;
    return true;
  }
  overShootModifier_ = static_cast<int32_t>(o % targetFrameRate_);
  dropCount_ = 0;
  return false;
}

uint32_t VPMVideoDecimator::InputFrameRate() {
  // Measured against the present time, so the rate falls to 0 once no frame has come for over two
  // seconds.
  ProcessIncomingFrameRate(TickTime::Now());
  return static_cast<uint32_t>(incomingFrameRate_ + 0.5f);
}

uint32_t VPMVideoDecimator::DecimatedFrameRate() {
  const uint32_t rate = InputFrameRate();
  return enableTemporalDecimation_ ? std::min(rate, targetFrameRate_) : rate;
}

}  // namespace morva
