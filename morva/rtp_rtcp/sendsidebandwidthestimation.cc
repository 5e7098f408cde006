/*
 * Keeps one bit rate in bit/s and moves it on two kinds of input: the receiver's bandwidth figure,
 * which can lower it at once and caps later increases, and loss reports, which raise, hold or cut
 * it through ShapeSimple. A rate of 0 means not started, so SetSendBitrate must first give a
 * nonzero value; until then both updates return false. Setters, updates and getter share one lock,
 * and ShapeSimple relies on its caller holding it.
 */
#include "morva/rtp_rtcp/sendsidebandwidthestimation.h"

#include <cmath>

#include "morva/system/trace.h"

namespace morva {

SendSideBandwidthEstimation::SendSideBandwidthEstimation()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

SendSideBandwidthEstimation::~SendSideBandwidthEstimation() = default;

void SendSideBandwidthEstimation::SetSendBitrate(uint32_t bitrate) {
  CriticalSectionScoped lock(critsect_.get());
  bitrate_ = bitrate;
}

void SendSideBandwidthEstimation::SetMinMaxBitrate(uint32_t minBitrate,
                                                   uint32_t maxBitrate) {
  CriticalSectionScoped lock(critsect_.get());
  minBitrateConfigured_ = minBitrate;
  maxBitrateConfigured_ = maxBitrate == 0 ? 1000000000 : maxBitrate;
}

bool SendSideBandwidthEstimation::UpdateBandwidthEstimate(uint32_t bandwidth,
                                                          uint32_t* newBitrate,
                                                          uint8_t* fractionLost,
                                                          uint16_t* rttMs) {
  CriticalSectionScoped lock(critsect_.get());
  // Stored before the early return, so a figure that changes nothing now still caps the next
  // increase; a 0 lifts that cap.
  bwEstimateIncoming_ = bandwidth;
  if (bitrate_ == 0 || bandwidth == 0 || bandwidth >= bitrate_) return false;
  bitrate_ = bandwidth;
  *newBitrate = bandwidth;
  *fractionLost = lastFractionLoss_;
  *rttMs = lastRoundTripTime_;
  return true;
}

bool SendSideBandwidthEstimation::UpdatePacketLoss(uint32_t numberOfPackets,
                                                   uint32_t rttMs,
                                                   uint32_t nowMs,
                                                   uint8_t* loss,
                                                   uint32_t* newBitrate) {
  CriticalSectionScoped lock(critsect_.get());
  if (bitrate_ == 0) return false;
  lastRoundTripTime_ = static_cast<uint16_t>(rttMs);
  // Small reports are pooled until they cover 20 packets, each loss weighted by its packets: three
  // reports of 5 with loss 0 and one with loss 40 give 5 * 40 / 20 = 10. The mean replaces the
  // caller's loss. A report of 0 packets bypasses the pool.
  if (numberOfPackets > 0) {
    accumulateLostPacketsQ8_ += static_cast<int32_t>(*loss * numberOfPackets);
    accumulateExpectedPackets_ += static_cast<int32_t>(numberOfPackets);
    if (accumulateExpectedPackets_ < 20) return false;
    *loss = static_cast<uint8_t>(accumulateLostPacketsQ8_ /
                                 accumulateExpectedPackets_);
    // Reset even if ShapeSimple then refuses a change, so reports are not counted twice.
    accumulateLostPacketsQ8_ = 0;
    accumulateExpectedPackets_ = 0;
  }
  lastFractionLoss_ = *loss;
  uint32_t bitrate = 0;
  if (!ShapeSimple(*loss, rttMs, nowMs, &bitrate)) return false;
  bitrate_ = bitrate;
  *newBitrate = bitrate;
  return true;
}

bool SendSideBandwidthEstimation::AvailableBandwidth(
    uint32_t* bandwidth) const {
  CriticalSectionScoped lock(critsect_.get());
  if (bitrate_ == 0) return false;
  *bandwidth = bitrate_;
  return true;
}

uint32_t SendSideBandwidthEstimation::CalcTFRCbps(uint16_t rttMs,
                                                  uint8_t loss) {
  // A zero in either makes the denominator below 0.
  if (rttMs == 0 || loss == 0) return 0;
  const double R = static_cast<double>(rttMs) / 1000;
  const int b = 1;  // packets acknowledged by one acknowledgement
  const double t_RTO = 4.0 * R;
  const double p = static_cast<double>(loss) / 255;
  const double s = 1000;
  // Bytes per second for packets of 1000 bytes. With 100 ms and loss 255, p is 1 and the
  // denominator about 24.33, so X is about 41.1 and the result 328 bit/s.
  const double X =
      s / (R * std::sqrt(2 * b * p / 3) +
           t_RTO * (3 * std::sqrt(3 * b * p / 8) * p * (1 + 32 * p * p)));
  return static_cast<uint32_t>(X * 8);
}

bool SendSideBandwidthEstimation::ShapeSimple(uint8_t loss, uint32_t rttMs,
                                              uint32_t nowMs,
                                              uint32_t* bitrate) {
  if (loss <= 5) {
    // The unsigned difference stays right when the millisecond clock wraps.
    if (nowMs - timeLastIncrease_ < 1000) return false;
    timeLastIncrease_ = nowMs;
  }
  if (loss > 26) {
    if (nowMs - timeLastDecrease_ < rttMs + 300) return false;
    timeLastDecrease_ = nowMs;
  }
  uint32_t newBitrate;
  if (loss > 26) {
    // In 64 bits: the product passes 32 bits from about 8.4 Mbit/s on, and
    // a wrapped one would cut the rate to some unrelated value.
    newBitrate = static_cast<uint32_t>(
        (static_cast<uint64_t>(bitrate_) * (512 - loss)) / 512);
    const uint32_t tfrc = CalcTFRCbps(static_cast<uint16_t>(rttMs), loss);
    // The TCP-equivalent rate is the floor of a cut.
    if (tfrc > newBitrate) newBitrate = tfrc;
  } else if (loss > 5) {
    newBitrate = bitrate_;
  } else {
    // From 1000000 this gives 1080000 + 1000 = 1081000.
    newBitrate = static_cast<uint32_t>(bitrate_ * 1.08 + 0.5) + 1000;
  }
  if (bwEstimateIncoming_ > 0 && newBitrate > bwEstimateIncoming_) {
    newBitrate = bwEstimateIncoming_;
  }
  // A maximum never set (0 until the first SetMinMaxBitrate) is no cap:
  // taken as one it would bring every rate to 0, which reads as "not
  // started", and the estimate would stop for good.
  if (maxBitrateConfigured_ > 0 && newBitrate > maxBitrateConfigured_) {
    newBitrate = maxBitrateConfigured_;
  }
  // Applied last, so the minimum wins over both caps: a cap of 300000 with a minimum of 400000
  // gives 400000.
  if (newBitrate < minBitrateConfigured_) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
               "The configured min bitrate (%u kbps) is greater than the "
               "estimated available bandwidth (%u kbps).\n",
               minBitrateConfigured_ / 1000, newBitrate / 1000);
    newBitrate = minBitrateConfigured_;
  }
  *bitrate = newBitrate;
  return true;
}

}  // namespace morva
