// Turns the delay detector's verdicts and the incoming rate into a target
// bit rate: hold, increase or decrease, near a remembered maximum or not.
#ifndef MORVA_RTP_RTCP_RECEIVERATECONTROLLER_H_
#define MORVA_RTP_RTCP_RECEIVERATECONTROLLER_H_

#include <cstdint>

#include "morva/rtp_rtcp/bandwidthtypes.h"

namespace morva {

// Bit rates held as uint32_t are in bit/s, while avgMaxBitRate_ and incomingKbps are floats in
// kbps, so moving between them needs a factor of 1000. The class takes no lock: callers on several
// threads must serialise their calls.
class ReceiveRateController {
 public:
  ReceiveRateController();

  // Returns the region left by earlier UpdateBandwidthEstimate calls. |firstOverUse| is set to
  // true only on the change into over-use, not while it lasts.
  RateControlRegion Update(const RateControlSample& sample, bool& firstOverUse,
                           int64_t nowMs);
  uint32_t UpdateBandwidthEstimate(uint32_t rttMs, int64_t nowMs);
  bool ValidEstimate() const { return initializedBitRate_; }
  uint32_t MaxConfiguredBitRate() const { return maxConfiguredBitRate_; }
  void Reset();

  uint32_t CurrentBitRate() const { return currentBitRate_; }
  RateControlState State() const { return rcState_; }
  RateControlRegion Region() const { return rcRegion_; }
  float AvgMaxBitRate() const { return avgMaxBitRate_; }

  // The increase factor for a response time and noise variance, |lastMs| -1
  // for none.
  double RateIncreaseFactor(int64_t nowMs, int64_t lastMs,
                            uint32_t reactionTimeMs, double noiseVar) const;

 private:
  uint32_t ChangeBitRate(uint32_t currentBitRate, uint32_t incomingBitRate,
                         double noiseVar, uint32_t rttMs, int64_t nowMs);
  void UpdateChangePeriod(int64_t nowMs);
  void UpdateMaxBitRateEstimate(float incomingKbps);
  void ChangeState(const RateControlSample& input, int64_t nowMs);
  void ChangeState(RateControlState newState);
  void ChangeRegion(RateControlRegion region);

  uint32_t minConfiguredBitRate_ = 30000;
  uint32_t maxConfiguredBitRate_ = 30000000;
  uint32_t currentBitRate_ = 30000000;
  // Highest incoming rate seen while holding; the next increase uses it once and zeroes it.
  uint32_t maxHoldRate_ = 0;
  // -1 means that no maximum is known. The value is tested for equality, so a reset must store
  // exactly this.
  float avgMaxBitRate_ = -1.0f;
  float varMaxBitRate_ = 0.4f;
  RateControlState rcState_ = kRcHold;
  RateControlState cameFromState_ = kRcDecrease;
  RateControlRegion rcRegion_ = kRcMaxUnknown;
  int64_t lastBitRateChange_ = -1;
  RateControlSample currentInput_;
  bool updated_ = false;
  int64_t timeFirstIncomingEstimate_ = -1;
  bool initializedBitRate_ = false;
  float avgChangePeriod_ = 1000.0f;
  int64_t lastChangeMs_ = -1;
  // Depends on rcRegion_: change both through ChangeRegion, or cuts will not match the region.
  float beta_ = 0.9f;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RECEIVERATECONTROLLER_H_
