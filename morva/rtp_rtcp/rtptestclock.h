// A module clock whose millisecond tick the test sets.
#ifndef MORVA_RTP_RTCP_RTPTESTCLOCK_H_
#define MORVA_RTP_RTCP_RTPTESTCLOCK_H_

#include "morva/rtp_rtcp/rtpclock.h"

namespace morva {

class RtpTestClock : public RtpClock {
 public:
  uint32_t NowMs() const override { return nowMs; }
  uint32_t nowMs = 1000;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPTESTCLOCK_H_
