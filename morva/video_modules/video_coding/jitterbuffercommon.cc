/*
 * Picks the later of two RTP time stamps or sequence numbers by plain comparison, turned round
 * when the pair straddles a wrap.
 */
#include "morva/video_modules/video_coding/jitterbuffercommon.h"

namespace morva {

uint32_t LatestTimestamp(uint32_t timestamp1, uint32_t timestamp2) {
  const bool wrap = (timestamp2 < 0x0000FFFF && timestamp1 > 0xFFFF0000) ||
                    (timestamp2 > 0xFFFF0000 && timestamp1 < 0x0000FFFF);
  // Across the wrap the smaller value is the later one: 0xFFFFFFF0 against 5 gives 5.
  if (wrap) return timestamp2 < timestamp1 ? timestamp2 : timestamp1;
  return timestamp2 > timestamp1 ? timestamp2 : timestamp1;
}

int32_t LatestSequenceNumber(int32_t seqNum1, int32_t seqNum2) {
  if (seqNum1 < 0 && seqNum2 < 0) return -1;
  if (seqNum1 < 0) return seqNum2;
  if (seqNum2 < 0) return seqNum1;
  const bool wrap = (seqNum1 < 0x00FF && seqNum2 > 0xFF00) ||
                    (seqNum1 > 0xFF00 && seqNum2 < 0x00FF);
  if (wrap) return seqNum1 < seqNum2 ? seqNum1 : seqNum2;
  return seqNum1 > seqNum2 ? seqNum1 : seqNum2;
}

}  // namespace morva
