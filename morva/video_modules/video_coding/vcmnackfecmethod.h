// Retransmissions with FEC: delta frames get FEC only when the round trip
// is too long for retransmissions alone, and small frames get none.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKFECMETHOD_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKFECMETHOD_H_

#include "morva/video_modules/video_coding/vcmfecmethod.h"

namespace morva {

class VCMNackFecMethod : public VCMFecMethod {
 public:
  // Round-trip limits in ms; -1 for none.
  VCMNackFecMethod(int lowRttNackThresholdMs, int highRttNackThresholdMs);
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;
  int MaxFramesFec() const override { return maxFramesFec_; }
  int LowRttNackThresholdMs() const { return lowRttNackMs_; }
  int HighRttNackThresholdMs() const { return highRttNackMs_; }

 private:
  int ComputeMaxFramesFec(const VCMProtectionParameters* parameters) const;
  bool BitRateTooLowForFec(const VCMProtectionParameters* parameters) const;

  int lowRttNackMs_;
  int highRttNackMs_;
  int maxFramesFec_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKFECMETHOD_H_
