// The voice codec record of the audio coding module, as the RTP/RTCP module
// reads it when it registers or looks up a voice payload.
#ifndef MORVA_RTP_RTCP_CODECINST_H_
#define MORVA_RTP_RTCP_CODECINST_H_

#include <cstdint>

namespace morva {

struct CodecInst {
  int32_t pltype = -1;   // payload type
  char plname[32] = {};  // payload name
  int32_t plfreq = 0;    // sampling frequency in Hz
  int32_t pacsize = 0;   // packet size in samples
  int32_t channels = 1;
  int32_t rate = 0;  // bit/s; a negative rate counts as 0
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_CODECINST_H_
