// Smooths the round-trip time and follows its jumps and drifts.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_RTTFILTER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_RTTFILTER_H_

#include <cstdint>

namespace morva {

class RttFilter {
 public:
  RttFilter(int32_t vcmId = 0, int32_t receiverId = 0);

  // Takes the state of |rhs|; the ids stay.
  RttFilter& operator=(const RttFilter& rhs);

  void Reset();
  void Update(uint32_t rttMs);
  // The filtered maximum.
  uint32_t RttMs() const;

 private:
  static constexpr int kMaxDriftJumpCount = 5;

  // False when the sample is part of a jump not yet confirmed.
  bool JumpDetection(uint32_t rttMs);
  void DriftDetection(uint32_t rttMs);
  void ShortRttFilter(const uint32_t* buf, uint32_t length);

  int32_t vcmId_;
  int32_t receiverId_;
  bool gotNonZeroUpdate_;
  double avgRtt_;
  double varRtt_;
  uint32_t maxRtt_;
  uint32_t filtFactCount_;
  int32_t jumpCount_;
  int32_t driftCount_;
  uint32_t jumpBuf_[kMaxDriftJumpCount];
  uint32_t driftBuf_[kMaxDriftJumpCount];
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_RTTFILTER_H_
