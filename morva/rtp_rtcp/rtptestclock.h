// A module clock whose millisecond tick the test sets; its wall time in NTP
// form follows the tick.
#ifndef MORVA_RTP_RTCP_RTPTESTCLOCK_H_
#define MORVA_RTP_RTCP_RTPTESTCLOCK_H_

#include "morva/rtp_rtcp/rtpclock.h"

namespace morva {

class RtpTestClock : public RtpClock {
 public:
  static constexpr uint32_t kNtpBaseSeconds = 3900000000u;

  uint32_t NowMs() const override { return nowMs; }
  void CurrentNtp(uint32_t& seconds, uint32_t& fraction) const override {
    seconds = kNtpBaseSeconds + nowMs / 1000;
    fraction = static_cast<uint32_t>((uint64_t{nowMs % 1000} << 32) / 1000);
  }
  uint32_t nowMs = 1000;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPTESTCLOCK_H_
