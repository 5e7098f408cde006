/*
 * Fits a line through pairs of arrival time and RTP time stamp, and reads it backwards to turn a
 * time stamp into local time. w_[0] is the slope in ticks per millisecond and w_[1] the offset in
 * ticks, both relative to startMs_ and firstTimestamp_. Update looks for a wrap, measures the
 * residual, shows it to the change detector and then corrects the line. Reset and Update hold the
 * lock exclusively and ExtrapolateLocalTime shares it; the functions they call take no lock
 * themselves.
 */
#include "morva/video_modules/video_coding/vcmtimestampextrapolator.h"

#include "morva/system/trace.h"

namespace morva {

namespace {

// Holds the lock, when there is one, for the scope.
class ExtrapolatorWriteLock {
 public:
  explicit ExtrapolatorWriteLock(RWLockWrapper* lock) : lock_(lock) {
    if (lock_) lock_->AcquireLockExclusive();
  }
  ~ExtrapolatorWriteLock() {
    if (lock_) lock_->ReleaseLockExclusive();
  }

 private:
  RWLockWrapper* lock_;
};

class ExtrapolatorReadLock {
 public:
  explicit ExtrapolatorReadLock(RWLockWrapper* lock) : lock_(lock) {
    if (lock_) lock_->AcquireLockShared();
  }
  ~ExtrapolatorReadLock() {
    if (lock_) lock_->ReleaseLockShared();
  }

 private:
  RWLockWrapper* lock_;
};

}  // namespace

VCMTimestampExtrapolator::VCMTimestampExtrapolator(VCMClock* clock,
                                                   int32_t vcmId, int32_t id)
    : rwLock_(RWLockWrapper::CreateRWLock()),
      vcmId_(vcmId),
      id_(id),
      clock_(clock),
      lambda_(1.0),
      startUpFilterDelayInPackets_(2),
      alarmThreshold_(60e3),
      accDrift_(6600),
      accMaxError_(7000),
      P11_(1e10) {
  Reset();
}

VCMTimestampExtrapolator::~VCMTimestampExtrapolator() = default;

void VCMTimestampExtrapolator::Reset(int64_t nowMs) {
  ExtrapolatorWriteLock lock(rwLock_.get());
  ResetLocked(nowMs);
}

void VCMTimestampExtrapolator::ResetLocked(int64_t nowMs) {
  // 0 counts as a given time; only negative values read the clock, which must therefore be valid
  // from construction on.
  startMs_ = nowMs >= 0 ? nowMs : clock_->MillisecondTimestamp();
  prevMs_ = startMs_;
  firstTimestamp_ = 0;
  w_[0] = 90.0;
  w_[1] = 0;
  P_[0][0] = 1;
  // The small variance holds the slope near 90, while the huge one lets the first samples move the
  // offset almost freely.
  P_[1][1] = P11_;
  P_[0][1] = P_[1][0] = 0;
  firstAfterReset_ = true;
  prevTs90khz_ = 0;
  wrapArounds_ = 0;
  packetCount_ = 0;
  detectorAccumulatorPos_ = 0;
  detectorAccumulatorNeg_ = 0;
}

void VCMTimestampExtrapolator::Update(int64_t tMs, uint32_t ts90khz,
                                      bool trace) {
  ExtrapolatorWriteLock lock(rwLock_.get());
  if (tMs - prevMs_ > 10e3) {
    // Nothing for ten seconds: start over.
    ResetLocked(clock_->MillisecondTimestamp());
  } else {
    prevMs_ = tMs;
  }
  const double t = static_cast<double>(tMs - startMs_);
  const int32_t prevWrapArounds = wrapArounds_;
  CheckForWrapArounds(ts90khz);
  const int32_t wrapAroundsSincePrev = wrapArounds_ - prevWrapArounds;
  if (firstAfterReset_) {
    firstTimestamp_ = ts90khz;
    firstAfterReset_ = false;
    // Puts the line through the first sample, so its residual is 0 whatever |t| is.
    w_[1] = -w_[0] * t;
  }
  w_[1] = w_[1] - wrapAroundsSincePrev * 4294967295.0;
  const double residual =
      (static_cast<double>(ts90khz) - static_cast<double>(firstTimestamp_)) -
      t * w_[0] - w_[1];
  // The detector stands first so that it sees every residual, during start-up too.
  if (DelayChangeDetection(residual, trace) &&
      packetCount_ >= startUpFilterDelayInPackets_) {
    // The offset changed: let it move freely again.
    P_[1][1] = P11_;
  }
  // Gain and covariance step of recursive least squares for the input (t, 1). With t = 0 after a
  // reset, K is (0, 1e10), the offset gain is almost 1 and P_[1][1] falls to about 1.
  const double K[2] = {P_[0][0] * t + P_[0][1], P_[1][0] * t + P_[1][1]};
  const double denom = lambda_ + t * K[0] + K[1];
  const double gain[2] = {K[0] / denom, K[1] / denom};
  w_[0] = w_[0] + gain[0] * residual;
  w_[1] = w_[1] + gain[1] * residual;
  // Both products need the old P_, so they are taken before any element is overwritten.
  const double phiTP0 = t * P_[0][0] + P_[1][0];
  const double phiTP1 = t * P_[0][1] + P_[1][1];
  P_[0][0] = (P_[0][0] - gain[0] * phiTP0) / lambda_;
  P_[0][1] = (P_[0][1] - gain[0] * phiTP1) / lambda_;
  P_[1][0] = (P_[1][0] - gain[1] * phiTP0) / lambda_;
  P_[1][1] = (P_[1][1] - gain[1] * phiTP1) / lambda_;
  // Stops at the start-up limit: it tells whether the line is usable, not how many packets came.
  if (packetCount_ < startUpFilterDelayInPackets_) packetCount_++;
  if (trace) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + id_,
               "w[0]=%f w[1]=%f ts=%u tMs=%u", w_[0], w_[1], ts90khz,
               static_cast<uint32_t>(tMs));
  }
}

int64_t VCMTimestampExtrapolator::ExtrapolateLocalTime(
    uint32_t timestamp90khz) const {
  ExtrapolatorReadLock lock(rwLock_.get());
  if (packetCount_ == 0) return -1;
  if (packetCount_ < startUpFilterDelayInPackets_) {
    // One sample gives no fitted line yet, so the nominal 90 ticks per millisecond serve: 3000
    // ticks later is 33 ms later.
    return prevMs_ +
           static_cast<int64_t>(
               static_cast<double>(timestamp90khz - prevTs90khz_) / 90.0 + 0.5);
  }
  // Keeps the division below away from a slope near zero or negative.
  if (w_[0] < 1e-3) return startMs_;
  const double timestampDiff = static_cast<double>(timestamp90khz) -
                               static_cast<double>(firstTimestamp_);
  return static_cast<int64_t>((timestampDiff - w_[1]) / w_[0] +
                              static_cast<double>(startMs_) + 0.5);
}

void VCMTimestampExtrapolator::CheckForWrapArounds(uint32_t ts90khz) {
  if (prevTs90khz_ != 0) {
    if (ts90khz < prevTs90khz_) {
      if (static_cast<int32_t>(ts90khz - prevTs90khz_) > 0) wrapArounds_++;
    } else if (static_cast<int32_t>(prevTs90khz_ - ts90khz) > 0) {
      wrapArounds_--;
    }
  }
  prevTs90khz_ = ts90khz;
}

bool VCMTimestampExtrapolator::DelayChangeDetection(double error, bool trace) {
  // Clamping limits a single outlier: at most 7000 - 6600 = 400 is gained per call, so from zero
  // an alarm takes at least 151 calls. Errors within 6600 either way let the sums shrink back to
  // 0.
  if (error > accMaxError_) error = accMaxError_;
  if (error < -accMaxError_) error = -accMaxError_;
  detectorAccumulatorPos_ = detectorAccumulatorPos_ + error - accDrift_;
  if (detectorAccumulatorPos_ < 0) detectorAccumulatorPos_ = 0;
  detectorAccumulatorNeg_ = detectorAccumulatorNeg_ + error + accDrift_;
  if (detectorAccumulatorNeg_ > 0) detectorAccumulatorNeg_ = 0;
  if (detectorAccumulatorPos_ > alarmThreshold_ ||
      detectorAccumulatorNeg_ < -alarmThreshold_) {
    if (trace) {
      Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + id_,
                 "g1=%f g2=%f alarm=1", detectorAccumulatorPos_,
                 detectorAccumulatorNeg_);
    }
    detectorAccumulatorPos_ = detectorAccumulatorNeg_ = 0;
    return true;
  }
  if (trace) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, (vcmId_ << 16) + id_,
               "g1=%f g2=%f alarm=0", detectorAccumulatorPos_,
               detectorAccumulatorNeg_);
  }
  return false;
}

}  // namespace morva
