// The voice channel's feedback for out-of-band telephone events.
#ifndef MORVA_RTP_RTCP_RTPAUDIOFEEDBACK_H_
#define MORVA_RTP_RTCP_RTPAUDIOFEEDBACK_H_

#include <cstdint>

namespace morva {

class RtpAudioFeedback {
 public:
  virtual ~RtpAudioFeedback() = default;
  // An out-of-band event of |key| starts; it lasts |lengthMs| at |level|.
  virtual void OnPlayTelephoneEvent(int32_t id, uint8_t key, uint16_t lengthMs,
                                    uint8_t level) = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPAUDIOFEEDBACK_H_
