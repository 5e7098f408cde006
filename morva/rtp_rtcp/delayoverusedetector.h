// Watches how the spacing of frame arrivals drifts from the spacing of their
// time stamps, filters that drift and tells whether the path is over- or
// under-used.
#ifndef MORVA_RTP_RTCP_DELAYOVERUSEDETECTOR_H_
#define MORVA_RTP_RTCP_DELAYOVERUSEDETECTOR_H_

#include <cstdint>
#include <deque>

#include "morva/rtp_rtcp/bandwidthtypes.h"

namespace morva {

struct RtpHeaderInfo;

class DelayOveruseDetector {
 public:
  DelayOveruseDetector();

  // True when this packet began a new frame (the finished one was folded
  // into the filter).
  bool Update(const RtpHeaderInfo& header, uint16_t packetSize, int64_t nowMs);
  BandwidthUsage State() const { return hypothesis_; }
  double NoiseVariance() const { return varNoise_; }
  void SetRateControlRegion(RateControlRegion region);
  void Reset();

  // The filter's estimates, for tests and traces.
  double Offset() const { return offset_; }
  double Slope() const { return slope_; }
  double Threshold() const { return threshold_; }

 private:
  struct FrameSample {
    uint32_t size = 0;
    int64_t completeTimeMs = -1;
    int64_t timestamp = -1;
  };

  void CompensatedTimeDelta(int64_t& tDelta, double& tsDelta, bool wrapped);
  void UpdateKalman(int64_t tDelta, double tsDelta, uint32_t frameSize,
                    uint32_t prevFrameSize);
  void UpdateNoiseEstimate(double residual, double tsDelta, bool stableState);
  BandwidthUsage Detect(double tsDelta);
  double UpdateMinFramePeriod(double tsDelta);

  bool firstPacket_ = true;
  FrameSample currentFrame_;
  FrameSample prevFrame_;
  uint16_t numOfDeltas_ = 0;
  double slope_ = 8.0 / 512.0;
  double offset_ = 0;
  double E_[2][2] = {{100, 0}, {0, 1e-1}};
  double processNoise_[2] = {1e-10, 1e-2};
  double avgNoise_ = 0;
  double varNoise_ = 500;
  double threshold_ = 25;
  std::deque<double> tsDeltaHist_;
  double prevOffset_ = 0;
  double timeOverUsing_ = -1;
  uint16_t overUseCounter_ = 0;
  BandwidthUsage hypothesis_ = kBwNormal;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_DELAYOVERUSEDETECTOR_H_
