// Limits of the receive side and the wrap-aware comparisons of RTP time
// stamps and sequence numbers (inline: every packet is compared).
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_JITTERBUFFERCOMMON_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_JITTERBUFFERCOMMON_H_

#include <cstdint>

namespace morva {

constexpr int kMaxPacketsInSession = 800;
constexpr uint32_t kMaxJBFrameSizeBytes = 4000000;
constexpr uint32_t kBufferIncStepSizeBytes = 30000;
constexpr int kStartNumberOfFrames = 6;
constexpr int kMaxNumberOfFrames = 100;
constexpr int kNackHistoryLength = 450;
constexpr uint32_t kMaxConsecutiveOldPackets = 300;
constexpr uint32_t kMaxConsecutiveOldFrames = 60;

// The later of two time stamps: the larger one, unless one lies just before
// the wrap (above 0xFFFF0000) and the other just after it (below 0xFFFF).
inline uint32_t LatestTimestamp(uint32_t timestamp1, uint32_t timestamp2) {
  const bool wrap = (timestamp2 < 0x0000FFFF && timestamp1 > 0xFFFF0000) ||
                    (timestamp2 > 0xFFFF0000 && timestamp1 < 0x0000FFFF);
  if (wrap) return timestamp2 < timestamp1 ? timestamp2 : timestamp1;
  return timestamp2 > timestamp1 ? timestamp2 : timestamp1;
}

// The later of two sequence numbers, -1 standing for none: the larger one,
// unless one lies below 255 and the other above 0xFF00 (a wrap).
inline int32_t LatestSequenceNumber(int32_t seqNum1, int32_t seqNum2) {
  if (seqNum1 < 0 && seqNum2 < 0) return -1;
  if (seqNum1 < 0) return seqNum2;
  if (seqNum2 < 0) return seqNum1;
  const bool wrap = (seqNum1 < 0x00FF && seqNum2 > 0xFF00) ||
                    (seqNum1 > 0xFF00 && seqNum2 < 0x00FF);
  if (wrap) return seqNum1 < seqNum2 ? seqNum1 : seqNum2;
  return seqNum1 > seqNum2 ? seqNum1 : seqNum2;
}

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_JITTERBUFFERCOMMON_H_
