/*
 * Steers a target bit rate in two steps. Update stores the newest sample; UpdateBandwidthEstimate
 * then consumes it once, moves between hold, increase and decrease, and works out the new target.
 * Alongside the state, a region says how the rate stands to a remembered maximum, and it sets both
 * how fast the target grows and how deep a cut goes. Decreases feed that maximum, and an incoming
 * rate well above it makes the controller forget it.
 */
#include "morva/rtp_rtcp/receiveratecontroller.h"

#include <algorithm>
#include <cmath>

#include "morva/system/trace.h"

namespace morva {

ReceiveRateController::ReceiveRateController() = default;

void ReceiveRateController::Reset() {
  *this = ReceiveRateController();
  cameFromState_ = kRcHold;
}

RateControlRegion ReceiveRateController::Update(const RateControlSample& sample,
                                                bool& firstOverUse,
                                                int64_t nowMs) {
  // The first non-zero rate only starts a clock. The first non-zero rate more than 1000 ms after
  // it replaces the target outright and makes the estimate valid.
  if (!initializedBitRate_) {
    if (timeFirstIncomingEstimate_ < 0) {
      if (sample.incomingBitRate > 0) timeFirstIncomingEstimate_ = nowMs;
    } else if (nowMs - timeFirstIncomingEstimate_ > 1000 &&
               sample.incomingBitRate > 0) {
      currentBitRate_ = sample.incomingBitRate;
      initializedBitRate_ = true;
    }
  }
  firstOverUse =
      currentInput_.bwState != kBwOverusing && sample.bwState == kBwOverusing;
  // While updated_ is set, the stored over-use has not been consumed yet, and a later normal
  // verdict written over it would lose the cut.
  if (updated_ && currentInput_.bwState == kBwOverusing) {
    // An over-use always gets its reaction: only refresh the figures.
    currentInput_.noiseVar = sample.noiseVar;
    currentInput_.incomingBitRate = sample.incomingBitRate;
    return rcRegion_;
  }
  updated_ = true;
  currentInput_ = sample;
  Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "BWE: Incoming rate = %u kbps",
             sample.incomingBitRate / 1000);
  return rcRegion_;
}

uint32_t ReceiveRateController::UpdateBandwidthEstimate(uint32_t rttMs,
                                                        int64_t nowMs) {
  currentBitRate_ =
      ChangeBitRate(currentBitRate_, currentInput_.incomingBitRate,
                    currentInput_.noiseVar, rttMs, nowMs);
  return currentBitRate_;
}

void ReceiveRateController::UpdateChangePeriod(int64_t nowMs) {
  int64_t period = 0;
  // The first call has no predecessor and counts as 0, so the average goes from 1000 to 900.
  if (lastChangeMs_ > -1) period = nowMs - lastChangeMs_;
  lastChangeMs_ = nowMs;
  avgChangePeriod_ =
      0.9f * avgChangePeriod_ + 0.1f * static_cast<float>(period);
}

uint32_t ReceiveRateController::ChangeBitRate(uint32_t currentBitRate,
                                              uint32_t incomingBitRate,
                                              double noiseVar, uint32_t rttMs,
                                              int64_t nowMs) {
  if (!updated_) return currentBitRate_;
  updated_ = false;
  UpdateChangePeriod(nowMs);
  ChangeState(currentInput_, nowMs);
  const float incomingKbps = static_cast<float>(incomingBitRate) / 1000.0f;
  // The variance is stored divided by the average, so this product gives a deviation in kbps: 0.4
  // at 1000 kbps gives 20. With no average (-1) the root is NaN, and the comparison in the
  // decrease case is then false.
  const float stdMaxBitRate = std::sqrt(varMaxBitRate_ * avgMaxBitRate_);
  bool recovery = false;
  switch (rcState_) {
    case kRcHold:
      maxHoldRate_ = std::max(maxHoldRate_, incomingBitRate);
      break;
    case kRcIncrease: {
      if (avgMaxBitRate_ >= 0) {
        // At an average of 1000 and a deviation of 20 kbps, more than 1060 discards the maximum
        // and more than 1050 marks it as passed.
        if (incomingKbps > avgMaxBitRate_ + 3 * stdMaxBitRate) {
          ChangeRegion(kRcMaxUnknown);
          avgMaxBitRate_ = -1.0f;
        } else if (incomingKbps > avgMaxBitRate_ + 2.5f * stdMaxBitRate) {
          ChangeRegion(kRcAboveMax);
        }
      }
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
                 "BWE: Response time: %f + %i + 10*33\n",
                 static_cast<double>(avgChangePeriod_),
                 static_cast<int>(rttMs));
      const uint32_t responseTime =
          static_cast<uint32_t>(avgChangePeriod_ + 0.5f) + rttMs + 300;
      const double alpha =
          RateIncreaseFactor(nowMs, lastBitRateChange_, responseTime, noiseVar);
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
                 "BWE: _avgChangePeriod = %f ms; RTT = %u ms",
                 static_cast<double>(avgChangePeriod_), rttMs);
      currentBitRate =
          static_cast<uint32_t>(static_cast<double>(currentBitRate) * alpha) +
          1000;
      // More may have arrived during a hold than the target allows: with beta_ at 0.9, a peak of
      // 1,000,000 lifts a target of 800,000 to 900,000. beta_ must be read before ChangeRegion,
      // which sets it to 0.95.
      if (maxHoldRate_ > 0 && beta_ * static_cast<float>(maxHoldRate_) >
                                  static_cast<float>(currentBitRate)) {
        currentBitRate =
            static_cast<uint32_t>(beta_ * static_cast<float>(maxHoldRate_));
        avgMaxBitRate_ = beta_ * static_cast<float>(maxHoldRate_) / 1000.0f;
        ChangeRegion(kRcNearMax);
        recovery = true;
      }
      maxHoldRate_ = 0;
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
                 "BWE: Increase rate to currentBitRate = %u kbps",
                 currentBitRate / 1000);
      lastBitRateChange_ = nowMs;
      break;
    }
    case kRcDecrease:
      if (incomingBitRate < minConfiguredBitRate_) {
        currentBitRate = minConfiguredBitRate_;
      } else {
        currentBitRate = static_cast<uint32_t>(
            beta_ * static_cast<float>(incomingBitRate) + 0.5f);
        // This cut must not raise the target. If it would, beta_ times the remembered maximum is
        // tried where one is known, and the old target stays the upper bound.
        if (currentBitRate > currentBitRate_) {
          if (rcRegion_ != kRcMaxUnknown) {
            currentBitRate =
                static_cast<uint32_t>(beta_ * avgMaxBitRate_ * 1000.0f + 0.5f);
          }
          currentBitRate = std::min(currentBitRate, currentBitRate_);
        }
        ChangeRegion(kRcNearMax);
        if (incomingKbps < avgMaxBitRate_ - 3 * stdMaxBitRate) {
          avgMaxBitRate_ = -1.0f;
        }
        UpdateMaxBitRateEstimate(incomingKbps);
        Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
                   "BWE: Decrease rate to currentBitRate = %u kbps",
                   currentBitRate / 1000);
      }
      // Returning to hold at once gives one cut per consumed over-use and lets the next normal
      // verdict start an increase.
      ChangeState(kRcHold);
      lastBitRateChange_ = nowMs;
      break;
  }
  if (recovery) return currentBitRate;
  // With 200,000 arriving, a new target of 310,000 is refused and the old one stands. Low rates
  // are exempt, and so is a jump after a hold.
  if ((incomingBitRate > 100000 || currentBitRate > 150000) &&
      static_cast<double>(currentBitRate) > 1.5 * incomingBitRate) {
    // Never run far ahead of what actually arrives.
    currentBitRate = currentBitRate_;
    lastBitRateChange_ = nowMs;
  }
  return currentBitRate;
}

double ReceiveRateController::RateIncreaseFactor(int64_t nowMs, int64_t lastMs,
                                                 uint32_t reactionTimeMs,
                                                 double noiseVar) const {
  const double B = 0.0407;
  const double b = 0.0025;
  const double c1 = -6700.0 / (33 * 33);
  const double c2 = 800.0;
  const double d = 0.85;
  // The per-second factor falls as response time or noise variance rises, c1 being negative. 1300
  // ms with zero noise gives about 1.018.
  double alpha =
      1.005 +
      B / (1 + std::exp(b * (d * reactionTimeMs - (c1 * noiseVar + c2))));
  alpha = std::clamp(alpha, 1.005, 1.3);
  Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "BWE: alpha = %f", alpha);
  if (lastMs > -1) {
    // Right after a hold the elapsed time is 0 and the factor 1, so the target grows only by the
    // fixed 1000 added in ChangeBitRate.
    alpha = std::pow(alpha, static_cast<double>(nowMs - lastMs) / 1000.0);
  }
  // A factor of 1.018 becomes 1.009 near the maximum and 1.054 where none is known.
  if (rcRegion_ == kRcNearMax) {
    alpha = alpha - (alpha - 1.0) / 2.0;
  } else if (rcRegion_ == kRcMaxUnknown) {
    alpha = alpha + (alpha - 1.0) * 2.0;
  }
  return alpha;
}

void ReceiveRateController::UpdateMaxBitRateEstimate(float incomingKbps) {
  const float alpha = 0.05f;
  if (avgMaxBitRate_ == -1.0f) {
    avgMaxBitRate_ = incomingKbps;
  } else {
    avgMaxBitRate_ = (1 - alpha) * avgMaxBitRate_ + alpha * incomingKbps;
  }
  // The floor of 1 prevents a division by zero. For a 900 kbps sample on an average of 1000, the
  // average becomes 995 and a variance of 0.4 becomes about 0.83.
  const float norm = std::max(avgMaxBitRate_, 1.0f);
  varMaxBitRate_ =
      (1 - alpha) * varMaxBitRate_ + alpha * (avgMaxBitRate_ - incomingKbps) *
                                         (avgMaxBitRate_ - incomingKbps) / norm;
  varMaxBitRate_ = std::clamp(varMaxBitRate_, 0.4f, 2.5f);
}

void ReceiveRateController::ChangeState(const RateControlSample& input,
                                        int64_t nowMs) {
  switch (input.bwState) {
    case kBwNormal:
      if (rcState_ == kRcHold) {
        // Restarts the growth clock, so that time spent holding does not count as growth.
        lastBitRateChange_ = nowMs;
        ChangeState(kRcIncrease);
      }
      break;
    case kBwOverusing:
      if (rcState_ != kRcDecrease) ChangeState(kRcDecrease);
      break;
    case kBwUnderusing:
      ChangeState(kRcHold);
      break;
  }
}

void ReceiveRateController::ChangeState(RateControlState newState) {
  cameFromState_ = rcState_;
  rcState_ = newState;
  Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "\t%s => %s due to %s\n",
             RateControlStateName(cameFromState_),
             RateControlStateName(rcState_),
             BandwidthUsageName(currentInput_.bwState));
}

void ReceiveRateController::ChangeRegion(RateControlRegion region) {
  rcRegion_ = region;
  beta_ = region == kRcNearMax ? 0.95f : 0.9f;
}

}  // namespace morva
