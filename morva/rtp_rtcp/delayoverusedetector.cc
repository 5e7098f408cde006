/*
 * Groups packets into frames by RTP time stamp and, when a new frame begins, compares the finished
 * frame with the one before it. The difference between arrival spacing and time stamp spacing runs
 * through a two-state Kalman filter, whose slope explains delay by frame size and whose offset is
 * what remains. Detect then weighs the offset against threshold_ to set the hypothesis that State
 * returns, and that hypothesis in turn feeds back into the filter's process noise.
 */
#include "morva/rtp_rtcp/delayoverusedetector.h"

#include <algorithm>
#include <cmath>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

const char* BandwidthUsageName(BandwidthUsage state) {
  switch (state) {
    case kBwOverusing:
      return "OVER USING";
    case kBwUnderusing:
      return "UNDER USING";
    default:
      return "NORMAL";
  }
}

const char* RateControlStateName(RateControlState state) {
  switch (state) {
    case kRcIncrease:
      return "INCREASE";
    case kRcDecrease:
      return "DECREASE";
    default:
      return "HOLD";
  }
}

DelayOveruseDetector::DelayOveruseDetector() = default;

void DelayOveruseDetector::Reset() { *this = DelayOveruseDetector(); }

// Halving the threshold makes Detect react to half the offset and also lets UpdateKalman count
// fewer frames as stable.
void DelayOveruseDetector::SetRateControlRegion(RateControlRegion region) {
  switch (region) {
    case kRcNearMax:
    case kRcAboveMax:
      threshold_ = 12.5;
      break;
    case kRcMaxUnknown:
      threshold_ = 25;
      break;
  }
}

bool DelayOveruseDetector::Update(const RtpHeaderInfo& header,
                                  uint16_t packetSize, int64_t nowMs) {
  bool completeFrame = false;
  const uint32_t timestamp = header.timestamp;
  if (currentFrame_.timestamp == -1) {
    currentFrame_.timestamp = timestamp;
  } else {
    bool wrapped = false;
    if (TimestampIsOlder(timestamp,
                         static_cast<uint32_t>(currentFrame_.timestamp),
                         wrapped)) {
      return false;  // out of order
    }
    if (timestamp != static_cast<uint32_t>(currentFrame_.timestamp)) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "Frame complete at %lld",
                 static_cast<long long>(currentFrame_.completeTimeMs));
      // The first finished frame has nothing to be compared with, so the first delta arises when
      // the third frame begins.
      if (prevFrame_.completeTimeMs >= 0) {
        int64_t tDelta = 0;
        double tsDelta = 0;
        bool frameWrapped = false;
        TimestampIsOlder(static_cast<uint32_t>(currentFrame_.timestamp),
                         static_cast<uint32_t>(prevFrame_.timestamp),
                         frameWrapped);
        CompensatedTimeDelta(tDelta, tsDelta, frameWrapped);
        UpdateKalman(tDelta, tsDelta, currentFrame_.size, prevFrame_.size);
      }
      prevFrame_ = currentFrame_;
      currentFrame_.size = 0;
      currentFrame_.completeTimeMs = -1;
      currentFrame_.timestamp = timestamp;
      completeFrame = true;
    }
  }
  firstPacket_ = false;
  currentFrame_.size += packetSize;
  currentFrame_.completeTimeMs = nowMs;
  return completeFrame;
}

// At 90 ticks per millisecond, time stamps 4294966296 and then 2000, with the wrap added, differ
// by 3000 ticks or 33.3 ms.
void DelayOveruseDetector::CompensatedTimeDelta(int64_t& tDelta,
                                                double& tsDelta, bool wrapped) {
  if (numOfDeltas_ < 1000) ++numOfDeltas_;
  int64_t current = currentFrame_.timestamp;
  if (wrapped) current += int64_t{1} << 32;
  tsDelta = static_cast<double>(current - prevFrame_.timestamp) / 90.0;
  tDelta = currentFrame_.completeTimeMs - prevFrame_.completeTimeMs;
}

double DelayOveruseDetector::UpdateMinFramePeriod(double tsDelta) {
  double minPeriod = tsDelta;
  if (tsDeltaHist_.size() >= 60) tsDeltaHist_.pop_front();
  for (double d : tsDeltaHist_) minPeriod = std::min(minPeriod, d);
  tsDeltaHist_.push_back(tsDelta);
  return minPeriod;
}

void DelayOveruseDetector::UpdateKalman(int64_t tDelta, double tsDelta,
                                        uint32_t frameSize,
                                        uint32_t prevFrameSize) {
  const double minFramePeriod = UpdateMinFramePeriod(tsDelta);
  // Process noise is given per 33.3 ms frame; a shortest period of 66.7 ms doubles it.
  const double scale = minFramePeriod / (1000.0 / 30.0);
  const double t_ts = static_cast<double>(tDelta) - tsDelta;
  const double fsDelta =
      static_cast<double>(frameSize) - static_cast<double>(prevFrameSize);

  E_[0][0] += processNoise_[0] * scale;
  E_[1][1] += processNoise_[1] * scale;
  // An offset moving back from the current hypothesis gets eleven times the usual noise, so the
  // filter follows the change faster.
  if ((hypothesis_ == kBwOverusing && offset_ < prevOffset_) ||
      (hypothesis_ == kBwUnderusing && offset_ > prevOffset_)) {
    E_[1][1] += 10 * processNoise_[1] * scale;
  }
  const double h[2] = {fsDelta, 1.0};
  const double Eh[2] = {E_[0][0] * h[0] + E_[0][1] * h[1],
                        E_[1][0] * h[0] + E_[1][1] * h[1]};
  const double residual = t_ts - slope_ * h[0] - offset_;
  const bool stable =
      std::min<int>(numOfDeltas_, 60) * std::fabs(offset_) < threshold_;
  // An outlier enters the noise estimate as three standard deviations: at variance 500 a residual
  // of 100 counts as about 67.
  if (std::fabs(residual) < 3 * std::sqrt(varNoise_)) {
    UpdateNoiseEstimate(residual, minFramePeriod, stable);
  } else {
    UpdateNoiseEstimate(3 * std::sqrt(varNoise_), minFramePeriod, stable);
  }
  const double denom = varNoise_ + h[0] * Eh[0] + Eh[1];
  const double K[2] = {Eh[0] / denom, Eh[1] / denom};
  // Copies, because the new entries need old values that the lines below overwrite.
  const double e00 = E_[0][0], e01 = E_[0][1], e10 = E_[1][0], e11 = E_[1][1];
  const double IKh00 = 1 - K[0] * h[0];
  const double IKh11 = 1 - K[1];
  E_[0][0] = e00 * IKh00 - K[0] * e10;
  E_[0][1] = e01 * IKh00 - K[0] * e11;
  E_[1][0] = -K[1] * h[0] * e00 + IKh11 * e10;
  E_[1][1] = -K[1] * h[0] * e01 + IKh11 * e11;
  slope_ += K[0] * residual;
  prevOffset_ = offset_;
  offset_ += K[1] * residual;
  Detect(tsDelta);
}

void DelayOveruseDetector::UpdateNoiseEstimate(double residual, double tsDelta,
                                               bool stableState) {
  // With a large offset the residual may come from congestion, which must not inflate the noise
  // variance.
  if (!stableState) return;
  const double alpha = numOfDeltas_ > 300 ? 0.002 : 0.01;
  // The decay is per 33.3 ms, so a delta of 66.7 ms applies it twice.
  const double beta = std::pow(1 - alpha, tsDelta * 30.0 / 1000.0);
  avgNoise_ = beta * avgNoise_ + (1 - beta) * residual;
  varNoise_ = beta * varNoise_ +
              (1 - beta) * (avgNoise_ - residual) * (avgNoise_ - residual);
  if (varNoise_ < 1e-7) varNoise_ = 1e-7;
}

BandwidthUsage DelayOveruseDetector::Detect(double tsDelta) {
  if (numOfDeltas_ < 2) return kBwNormal;
  // T grows with the deltas seen, up to 60: an offset of 0.5 gives 5 after ten deltas and 30 after
  // sixty, which is past a threshold of 25.
  const double T = std::fabs(std::min<int>(numOfDeltas_, 60) * offset_);
  if (T > threshold_) {
    if (offset_ > 0) {
      // -1 marks that no overuse is running. At 33.3 ms a frame the time goes 16.7, 50, 83.3,
      // 116.7, so the fourth such frame can declare overuse if the offset is not falling; until
      // then the old hypothesis stands.
      if (timeOverUsing_ == -1) {
        timeOverUsing_ = tsDelta / 2;
      } else {
        timeOverUsing_ += tsDelta;
      }
      ++overUseCounter_;
      if (timeOverUsing_ > 100 && overUseCounter_ > 1 &&
          offset_ >= prevOffset_) {
        timeOverUsing_ = 0;
        overUseCounter_ = 0;
        hypothesis_ = kBwOverusing;
      }
    } else {
      timeOverUsing_ = -1;
      overUseCounter_ = 0;
      hypothesis_ = kBwUnderusing;
    }
  } else {
    timeOverUsing_ = -1;
    overUseCounter_ = 0;
    hypothesis_ = kBwNormal;
  }
  return hypothesis_;
}

}  // namespace morva
