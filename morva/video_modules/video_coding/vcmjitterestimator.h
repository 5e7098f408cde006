// Estimates the playout delay a receiver needs from the frames' extra
// arrival delays: a Kalman filter over the part that grows with the frame
// size, running statistics of the rest, and the round-trip time once frames
// needed retransmissions. A frame more than 500 ms late (an outage: the
// sender, the path or this side stood still) counts for the frame sizes only.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERESTIMATOR_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERESTIMATOR_H_

#include <cstdint>

#include "morva/video_modules/video_coding/rttfilter.h"

namespace morva {

class VCMJitterEstimator {
 public:
  VCMJitterEstimator(int32_t vcmId = 0, int32_t receiverId = 0);

  VCMJitterEstimator& operator=(const VCMJitterEstimator& rhs);

  void Reset();
  void UpdateEstimate(int64_t frameDelayMs, uint32_t frameSizeBytes,
                      bool incompleteFrame = false);
  // A frame needed retransmissions.
  void FrameNacked();
  void ResetNackCount() { nackCount_ = 0; }
  void UpdateRtt(uint32_t rttMs);
  // The estimate in ms; once enough frames were retransmitted it includes
  // |rttMultiplier| times the round-trip time.
  double GetJitterEstimate(double rttMultiplier);

 private:
  void KalmanEstimateChannel(int64_t frameDelayMs, int32_t deltaFSBytes);
  void EstimateRandomJitter(double d_dT, bool incompleteFrame);
  double NoiseThreshold() const;
  double CalculateEstimate();
  double DeviationFromExpectedDelay(int64_t frameDelayMs,
                                    int32_t deltaFSBytes) const;

  int32_t vcmId_;
  int32_t receiverId_;
  double theta_[2];
  double thetaCov_[2][2];
  double Qcov_[2][2];
  double varNoise_;
  double avgNoise_;
  double alphaCount_;
  double avgFrameSize_;
  double varFrameSize_;
  double maxFrameSize_;
  uint32_t prevFrameSize_;
  uint32_t fsSum_;
  uint32_t fsCount_;
  double prevEstimate_;
  double filterJitterEstimate_;
  uint32_t startupCount_;
  uint32_t nackCount_;
  RttFilter rttFilter_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERESTIMATOR_H_
