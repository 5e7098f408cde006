// Received RTCP packets through the bandwidth feedback readers; a decoded
// record is written back and must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dez/dezrtcpfeedback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::DezRtcpPacket record;
  platform::DezRtcpFeedbackKind kind = platform::DezRtcpFeedbackParse(data, size, &record);
  if (kind == platform::DEZ_RTCP_FEEDBACK_ABA || kind == platform::DEZ_RTCP_FEEDBACK_ALBR ||
      kind == platform::DEZ_RTCP_FEEDBACK_OLD_ABA) {
    uint8_t out[64];
    size_t n = platform::DezRtcpFeedbackWrite(&record, out, sizeof out);
    platform::DezRtcpPacket again;
    if (n == 0 || platform::DezRtcpFeedbackParse(out, n, &again) != kind ||
        again.ts != record.ts || again.bandwidth != record.bandwidth) {
      abort();
    }
  }
  return 0;
}
