// Sets a video sender's bit rate from the loss and round-trip time of the
// receiver's reports and from its REMB estimate.
#ifndef MORVA_RTP_RTCP_SENDSIDEBANDWIDTHESTIMATION_H_
#define MORVA_RTP_RTCP_SENDSIDEBANDWIDTHESTIMATION_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class SendSideBandwidthEstimation {
 public:
  SendSideBandwidthEstimation();
  ~SendSideBandwidthEstimation();

  void SetSendBitrate(uint32_t bitrate);
  // A maximum of 0 is no maximum.
  void SetMinMaxBitrate(uint32_t minBitrate, uint32_t maxBitrate);
  bool UpdateBandwidthEstimate(uint32_t bandwidth, uint32_t* newBitrate,
                               uint8_t* fractionLost, uint16_t* rttMs);
  bool UpdatePacketLoss(uint32_t numberOfPackets, uint32_t rttMs,
                        uint32_t nowMs, uint8_t* loss, uint32_t* newBitrate);
  bool AvailableBandwidth(uint32_t* bandwidth) const;

  // The rate of an equivalent TCP flow, bit/s.
  static uint32_t CalcTFRCbps(uint16_t rttMs, uint8_t loss);

 private:
  bool ShapeSimple(uint8_t loss, uint32_t rttMs, uint32_t nowMs,
                   uint32_t* bitrate);

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  int32_t accumulateLostPacketsQ8_ = 0;
  int32_t accumulateExpectedPackets_ = 0;
  uint32_t bitrate_ = 0;
  uint32_t minBitrateConfigured_ = 0;
  uint32_t maxBitrateConfigured_ = 0;
  uint8_t lastFractionLoss_ = 0;
  uint16_t lastRoundTripTime_ = 0;
  uint32_t bwEstimateIncoming_ = 0;
  uint32_t timeLastIncrease_ = 0;
  uint32_t timeLastDecrease_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_SENDSIDEBANDWIDTHESTIMATION_H_
