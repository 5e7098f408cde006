/*
 * Keeps a running mean, variance and maximum of round-trip samples and reports the maximum. Update
 * blends a sample in, lets JumpDetection veto the new mean and variance, then runs DriftDetection
 * on what is left. Each detector gathers samples in its own buffer, and five in a row make
 * ShortRttFilter rebuild mean and maximum from them.
 */
#include "morva/video_modules/video_coding/rttfilter.h"

#include <cmath>
#include <cstdlib>

#include "morva/system/trace.h"

namespace morva {

namespace {
constexpr uint32_t kRttFilterMaxRttMs = 3000;
constexpr uint32_t kRttFilterFactMax = 35;
constexpr double kRttFilterJumpStdDevs = 2.5;
constexpr double kRttFilterDriftStdDevs = 3.5;
constexpr uint32_t kRttFilterDetectThreshold = 5;
}  // namespace

RttFilter::RttFilter(int32_t vcmId, int32_t receiverId)
    : vcmId_(vcmId), receiverId_(receiverId) {
  Reset();
}

RttFilter& RttFilter::operator=(const RttFilter& rhs) {
  if (this != &rhs) {
    gotNonZeroUpdate_ = rhs.gotNonZeroUpdate_;
    avgRtt_ = rhs.avgRtt_;
    varRtt_ = rhs.varRtt_;
    maxRtt_ = rhs.maxRtt_;
    filtFactCount_ = rhs.filtFactCount_;
    jumpCount_ = rhs.jumpCount_;
    driftCount_ = rhs.driftCount_;
    for (int i = 0; i < kMaxDriftJumpCount; ++i) {
      jumpBuf_[i] = rhs.jumpBuf_[i];
      driftBuf_[i] = rhs.driftBuf_[i];
    }
  }
  return *this;
}

void RttFilter::Reset() {
  gotNonZeroUpdate_ = false;
  avgRtt_ = 0;
  varRtt_ = 0;
  maxRtt_ = 0;
  filtFactCount_ = 1;
  jumpCount_ = 0;
  driftCount_ = 0;
  for (int i = 0; i < kMaxDriftJumpCount; ++i) {
    jumpBuf_[i] = 0;
    driftBuf_[i] = 0;
  }
}

void RttFilter::Update(uint32_t rttMs) {
  if (!gotNonZeroUpdate_) {
    // Zeros before the first real sample are dropped; later zeros count as samples.
    if (rttMs == 0) return;
    gotNonZeroUpdate_ = true;
  }
  if (rttMs > kRttFilterMaxRttMs) rttMs = kRttFilterMaxRttMs;
  double filtFactor = 0;
  // At count 1 the factor is 0, so the first sample becomes the mean outright; at 2 the old mean
  // weighs 1/2, at the cap of 35 it weighs 34/35.
  if (filtFactCount_ > 1) {
    filtFactor = static_cast<double>(filtFactCount_ - 1) / filtFactCount_;
  }
  filtFactCount_++;
  if (filtFactCount_ > kRttFilterFactMax) filtFactCount_ = kRttFilterFactMax;
  const double oldAvg = avgRtt_;
  const double oldVar = varRtt_;
  avgRtt_ = filtFactor * avgRtt_ + (1 - filtFactor) * rttMs;
  // Uses the mean just updated: samples 100 then 120 give mean 110 and variance 0.5 * 10 * 10 =
  // 50.
  varRtt_ = filtFactor * varRtt_ +
            (1 - filtFactor) * (rttMs - avgRtt_) * (rttMs - avgRtt_);
  if (rttMs > maxRtt_) maxRtt_ = rttMs;
  // An unconfirmed jump puts mean and variance back, but the maximum stays raised, so one high
  // sample shows in RttMs at once.
  if (!JumpDetection(rttMs)) {
    avgRtt_ = oldAvg;
    varRtt_ = oldVar;
  }
  DriftDetection(rttMs);
  Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + receiverId_,
             "RttFilter Update: sample=%u avgRtt=%f varRtt=%f maxRtt=%u", rttMs,
             avgRtt_, varRtt_, maxRtt_);
}

bool RttFilter::JumpDetection(uint32_t rttMs) {
  const double diffFromAvg = avgRtt_ - rttMs;
  if (std::fabs(diffFromAvg) > kRttFilterJumpStdDevs * std::sqrt(varRtt_)) {
    const int diffSign = diffFromAvg >= 0 ? 1 : -1;
    const int jumpCountSign = jumpCount_ >= 0 ? 1 : -1;
    // A change of direction starts the count again: only samples on the same side of the mean add
    // up to a jump.
    if (diffSign != jumpCountSign) jumpCount_ = 0;
    if (std::abs(jumpCount_) < kMaxDriftJumpCount) {
      jumpBuf_[std::abs(jumpCount_)] = rttMs;
      jumpCount_ += diffSign;
    }
    if (std::abs(jumpCount_) >= static_cast<int>(kRttFilterDetectThreshold)) {
      // The samples of the jump replace the history.
      ShortRttFilter(jumpBuf_, static_cast<uint32_t>(std::abs(jumpCount_)));
      // The next sample then weighs 1/6, as if the five buffered samples were the whole history.
      filtFactCount_ = kRttFilterDetectThreshold + 1;
      jumpCount_ = 0;
      Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + receiverId_,
                 "Detected an RTT jump");
    } else {
      return false;
    }
  } else {
    jumpCount_ = 0;
  }
  return true;
}

void RttFilter::DriftDetection(uint32_t rttMs) {
  // The maximum lies far above the mean, as after the round trip has shortened. Update never
  // lowers the maximum itself, so the rebuild from recent samples is what brings it down.
  if (maxRtt_ - avgRtt_ > kRttFilterDriftStdDevs * std::sqrt(varRtt_)) {
    if (driftCount_ < kMaxDriftJumpCount) {
      driftBuf_[driftCount_] = rttMs;
      driftCount_++;
    }
    if (driftCount_ >= static_cast<int>(kRttFilterDetectThreshold)) {
      ShortRttFilter(driftBuf_, static_cast<uint32_t>(driftCount_));
      filtFactCount_ = kRttFilterDetectThreshold + 1;
      driftCount_ = 0;
      Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + receiverId_,
                 "Detected an RTT drift");
    }
  } else {
    driftCount_ = 0;
  }
}

// Replaces mean and maximum with those of the buffer; the variance is left as it was. An empty
// buffer changes nothing, which also avoids dividing by zero.
void RttFilter::ShortRttFilter(const uint32_t* buf, uint32_t length) {
  if (length == 0) return;
  maxRtt_ = 0;
  avgRtt_ = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (buf[i] > maxRtt_) maxRtt_ = buf[i];
    avgRtt_ += buf[i];
  }
  avgRtt_ = avgRtt_ / static_cast<double>(length);
}

uint32_t RttFilter::RttMs() const { return maxRtt_; }

}  // namespace morva
