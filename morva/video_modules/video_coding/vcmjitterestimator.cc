/*
 * Splits a frame's extra delay into a part explained by its change in size and a remainder treated
 * as noise, and turns both into a delay in ms. UpdateEstimate feeds the size statistics first,
 * then the noise statistics and last the Kalman filter, because the later steps read what the
 * earlier ones stored. CalculateEstimate combines the learned slope, the gap between largest and
 * average frame size, and a noise threshold. GetJitterEstimate returns the larger of a fresh
 * result and the one kept from the last update, plus a round-trip share after enough nacked
 * frames.
 */
#include "morva/video_modules/video_coding/vcmjitterestimator.h"

#include <cmath>

#include "morva/system/trace.h"

namespace morva {

namespace {
constexpr double kJePhi = 0.97;
constexpr double kJePsi = 0.9999;
constexpr double kJeAlphaCountMax = 400;
constexpr double kJeThetaLow = 0.000001;
constexpr double kJeNumStdDevs = 2.33;
constexpr double kJeNoiseOffsetMs = 30.0;
constexpr double kJeNumStdDevDelayOutlier = 15;
constexpr double kJeNumStdDevFrameSizeOutlier = 3;
constexpr uint32_t kJeNackLimit = 3;
constexpr uint32_t kJeFsAccuStartupSamples = 5;
constexpr uint32_t kJeStartupDelaySamples = 30;
constexpr double kJeMaxEstimateMs = 10000.0;
// A frame later than this was held up by an outage (the sender, the path or
// this side stood still), not by jitter.
constexpr int64_t kJeLongestDelayMs = 500;
}  // namespace

VCMJitterEstimator::VCMJitterEstimator(int32_t vcmId, int32_t receiverId)
    : vcmId_(vcmId), receiverId_(receiverId), rttFilter_(vcmId, receiverId) {
  Reset();
}

// Copies member by member, so a field added to the class must be added here too, or the target
// keeps its old value.
VCMJitterEstimator& VCMJitterEstimator::operator=(
    const VCMJitterEstimator& rhs) {
  if (this != &rhs) {
    vcmId_ = rhs.vcmId_;
    receiverId_ = rhs.receiverId_;
    for (int i = 0; i < 2; ++i) {
      theta_[i] = rhs.theta_[i];
      for (int j = 0; j < 2; ++j) {
        thetaCov_[i][j] = rhs.thetaCov_[i][j];
        Qcov_[i][j] = rhs.Qcov_[i][j];
      }
    }
    varNoise_ = rhs.varNoise_;
    avgNoise_ = rhs.avgNoise_;
    alphaCount_ = rhs.alphaCount_;
    avgFrameSize_ = rhs.avgFrameSize_;
    varFrameSize_ = rhs.varFrameSize_;
    maxFrameSize_ = rhs.maxFrameSize_;
    prevFrameSize_ = rhs.prevFrameSize_;
    fsSum_ = rhs.fsSum_;
    fsCount_ = rhs.fsCount_;
    prevEstimate_ = rhs.prevEstimate_;
    filterJitterEstimate_ = rhs.filterJitterEstimate_;
    startupCount_ = rhs.startupCount_;
    nackCount_ = rhs.nackCount_;
    rttFilter_ = rhs.rttFilter_;
  }
  return *this;
}

void VCMJitterEstimator::Reset() {
  // In ms per byte: a frame 64000 bytes larger than the last is expected 1 ms later.
  theta_[0] = 1 / (512e3 / 8);
  theta_[1] = 0;
  varNoise_ = 4.0;
  thetaCov_[0][0] = 1e-4;
  thetaCov_[1][1] = 1e2;
  thetaCov_[0][1] = thetaCov_[1][0] = 0;
  Qcov_[0][0] = 2.5e-10;
  Qcov_[1][1] = 1e-10;
  Qcov_[0][1] = Qcov_[1][0] = 0;
  avgFrameSize_ = 500;
  maxFrameSize_ = 500;
  varFrameSize_ = 100;
  prevFrameSize_ = 0;
  avgNoise_ = 0.0;
  alphaCount_ = 1;
  fsSum_ = 0;
  fsCount_ = 0;
  prevEstimate_ = -1.0;
  filterJitterEstimate_ = 0.0;
  startupCount_ = 0;
  nackCount_ = 0;
  rttFilter_.Reset();
}

void VCMJitterEstimator::UpdateEstimate(int64_t frameDelayMs,
                                        uint32_t frameSizeBytes,
                                        bool incompleteFrame) {
  const int32_t traceId = (vcmId_ << 16) + receiverId_;
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId,
             "Jitter estimate updated with: frameSize=%d frameDelayMS=%d",
             static_cast<int>(frameSizeBytes), static_cast<int>(frameDelayMs));
  // An empty frame must stop here, because 0 in prevFrameSize_ means that there is no previous
  // frame.
  if (frameSizeBytes == 0) return;
  // The unsigned difference may wrap, and the cast makes it signed again: 500 bytes after 4000
  // gives -3500.
  const int32_t deltaFS = static_cast<int32_t>(frameSizeBytes - prevFrameSize_);
  if (fsCount_ < kJeFsAccuStartupSamples) {
    fsSum_ += frameSizeBytes;
    fsCount_++;
  } else if (fsCount_ == kJeFsAccuStartupSamples) {
    // Start the running average from the first frames' mean.
    avgFrameSize_ = static_cast<double>(fsSum_) / static_cast<double>(fsCount_);
    fsCount_++;
  }
  if (!incompleteFrame || frameSizeBytes > avgFrameSize_) {
    const double avgFrameSize =
        kJePhi * avgFrameSize_ + (1 - kJePhi) * frameSizeBytes;
    if (frameSizeBytes < avgFrameSize_ + 2 * std::sqrt(varFrameSize_)) {
      // Only frames that are not unusually large move the average.
      avgFrameSize_ = avgFrameSize;
    }
    // The variance also takes the frames the average refused, so a lasting rise in size gets
    // through in the end. From an average of 500 and a variance of 100 the limit is 520; a
    // 1000-byte frame lifts the variance to about 7154 and the limit to about 669.
    varFrameSize_ = kJePhi * varFrameSize_ +
                    (1 - kJePhi) * (frameSizeBytes - avgFrameSize) *
                        (frameSizeBytes - avgFrameSize);
    if (varFrameSize_ < 1.0) varFrameSize_ = 1.0;
  }
  const double decayed = kJePsi * maxFrameSize_;
  maxFrameSize_ = decayed > frameSizeBytes ? decayed : frameSizeBytes;

  const bool hadPrevious = prevFrameSize_ != 0;
  // Stored before the early returns, so that the next size change is measured from this frame even
  // if it was the first one or came out of an outage.
  prevFrameSize_ = frameSizeBytes;
  if (!hadPrevious) return;
  // An outage's late frame moves neither the channel nor the noise: fed to
  // them it would keep the estimate near the outage's length for the rest of
  // the call (and lip sync would hold the audio back to match).
  if (frameDelayMs > kJeLongestDelayMs) return;

  const double deviation = DeviationFromExpectedDelay(frameDelayMs, deltaFS);
  // At the starting variance of 4 the limit is 30 ms. An unusually large frame passes whatever its
  // deviation, so the channel filter can still learn the slope from it.
  if (std::fabs(deviation) < kJeNumStdDevDelayOutlier * std::sqrt(varNoise_) ||
      frameSizeBytes > avgFrameSize_ + kJeNumStdDevFrameSizeOutlier *
                                           std::sqrt(varFrameSize_)) {
    EstimateRandomJitter(deviation, incompleteFrame);
    // An incomplete frame may have been cut short: only a late one tells
    // about the channel.
    if ((!incompleteFrame || deviation >= 0.0) &&
        static_cast<double>(deltaFS) > -0.25 * maxFrameSize_) {
      // Skipped after a steep drop in size: with a maximum of 40000 bytes, a frame 10000 bytes
      // smaller than the last leaves theta_ alone.
      KalmanEstimateChannel(frameDelayMs, deltaFS);
    }
  } else {
    const double nStdDev =
        deviation >= 0 ? kJeNumStdDevDelayOutlier : -kJeNumStdDevDelayOutlier;
    // The outlier keeps its sign but counts as 15 standard deviations, and the channel filter does
    // not see it.
    EstimateRandomJitter(nStdDev * std::sqrt(varNoise_), incompleteFrame);
  }
  // The first 30 frames to get here leave filterJitterEstimate_ at 0, so until then
  // GetJitterEstimate rests on its fresh result.
  if (startupCount_ >= kJeStartupDelaySamples) {
    filterJitterEstimate_ = CalculateEstimate();
  } else {
    startupCount_++;
  }
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId,
             "Framesize statistics: max=%f average=%f", maxFrameSize_,
             avgFrameSize_);
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId,
             "The estimated slope is: theta=(%f, %f)", theta_[0], theta_[1]);
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId,
             "Random jitter: mean=%f variance=%f", avgNoise_, varNoise_);
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId,
             "Current jitter estimate: %f", filterJitterEstimate_);
  Trace::Add(kTraceDebug, kTraceVideoCoding, traceId, "Current max RTT: %u",
             rttFilter_.RttMs());
}

void VCMJitterEstimator::FrameNacked() {
  if (nackCount_ < kJeNackLimit) nackCount_++;
}

void VCMJitterEstimator::UpdateRtt(uint32_t rttMs) { rttFilter_.Update(rttMs); }

void VCMJitterEstimator::KalmanEstimateChannel(int64_t frameDelayMs,
                                               int32_t deltaFSBytes) {
  // Growing the covariance on each call keeps the gains from fading to nothing, so the filter can
  // follow a changing channel.
  thetaCov_[0][0] += Qcov_[0][0];
  thetaCov_[0][1] += Qcov_[0][1];
  thetaCov_[1][0] += Qcov_[1][0];
  thetaCov_[1][1] += Qcov_[1][1];
  if (maxFrameSize_ < 1.0) return;
  const double s = deltaFSBytes;
  // Small size changes carry less information about the slope.
  double sigma = (300.0 * std::exp(-std::fabs(s) / maxFrameSize_) + 1) *
                 std::sqrt(varNoise_);
  if (sigma < 1.0) sigma = 1.0;
  const double Mh0 = thetaCov_[0][0] * s + thetaCov_[0][1];
  const double Mh1 = thetaCov_[1][0] * s + thetaCov_[1][1];
  const double hMh_sigma = s * Mh0 + Mh1 + sigma;
  if (std::fabs(hMh_sigma) < 1e-9) return;
  const double kalmanGain0 = Mh0 / hMh_sigma;
  // After Reset, a second frame of equal size that is 4 ms late makes the noise variance 16 and
  // sigma 1204; this gain is then 100 / 1304, and the offset theta_[1] moves by about 0.31 ms.
  const double kalmanGain1 = Mh1 / hMh_sigma;
  const double measureRes =
      static_cast<double>(frameDelayMs) - (s * theta_[0] + theta_[1]);
  theta_[0] += kalmanGain0 * measureRes;
  theta_[1] += kalmanGain1 * measureRes;
  // A positive slope means that a larger frame is never expected earlier than a smaller one.
  if (theta_[0] < kJeThetaLow) theta_[0] = kJeThetaLow;
  // The second row needs the old first row, hence the copies. The first row reads the second, so
  // it must be written before that one changes.
  const double t00 = thetaCov_[0][0];
  const double t01 = thetaCov_[0][1];
  thetaCov_[0][0] = (1 - kalmanGain0 * s) * t00 - kalmanGain0 * thetaCov_[1][0];
  thetaCov_[0][1] = (1 - kalmanGain0 * s) * t01 - kalmanGain0 * thetaCov_[1][1];
  thetaCov_[1][0] = thetaCov_[1][0] * (1 - kalmanGain1) - kalmanGain1 * s * t00;
  thetaCov_[1][1] = thetaCov_[1][1] * (1 - kalmanGain1) - kalmanGain1 * s * t01;
}

double VCMJitterEstimator::DeviationFromExpectedDelay(
    int64_t frameDelayMs, int32_t deltaFSBytes) const {
  return static_cast<double>(frameDelayMs) -
         (theta_[0] * deltaFSBytes + theta_[1]);
}

void VCMJitterEstimator::EstimateRandomJitter(double d_dT,
                                              bool incompleteFrame) {
  // The weight of the past runs 0, 1/2, 2/3 and so on up to 399/400, so the first sample replaces
  // the starting values and later ones still count a little.
  const double alpha = (alphaCount_ - 1) / alphaCount_;
  alphaCount_++;
  if (alphaCount_ > kJeAlphaCountMax) alphaCount_ = kJeAlphaCountMax;
  const double avgNoise = alpha * avgNoise_ + (1 - alpha) * d_dT;
  const double varNoise =
      alpha * varNoise_ + (1 - alpha) * (d_dT - avgNoise_) * (d_dT - avgNoise_);
  // An incomplete frame may raise the variance but not lower it.
  if (!incompleteFrame || varNoise > varNoise_) {
    avgNoise_ = avgNoise;
    varNoise_ = varNoise;
  }
  if (varNoise_ < 1.0) varNoise_ = 1.0;
}

double VCMJitterEstimator::NoiseThreshold() const {
  // A variance of 400 gives 2.33 * 20 - 30 = 16.6 ms; below a standard deviation of about 13.3 ms
  // the floor of 1 applies.
  double noiseThreshold =
      kJeNumStdDevs * std::sqrt(varNoise_) - kJeNoiseOffsetMs;
  if (noiseThreshold < 1.0) noiseThreshold = 1.0;
  return noiseThreshold;
}

double VCMJitterEstimator::CalculateEstimate() {
  double ret = theta_[0] * (maxFrameSize_ - avgFrameSize_) + NoiseThreshold();
  // The threshold is at least 1 and the slope positive, so this happens only when the slowly
  // fading maximum has sunk below the average. The last estimate then stands, or 1 ms if there is
  // none.
  if (ret < 1.0) {
    ret = prevEstimate_ <= 0.01 ? 1.0 : prevEstimate_;
  }
  if (ret > kJeMaxEstimateMs) ret = kJeMaxEstimateMs;
  prevEstimate_ = ret;
  return ret;
}

double VCMJitterEstimator::GetJitterEstimate(double rttMultiplier) {
  double jitterMs = CalculateEstimate();
  if (filterJitterEstimate_ > jitterMs) jitterMs = filterJitterEstimate_;
  if (nackCount_ >= kJeNackLimit) {
    // Added after the cap, so the result can exceed kJeMaxEstimateMs.
    jitterMs += rttFilter_.RttMs() * rttMultiplier;
  }
  return jitterMs;
}

}  // namespace morva
