#include "morva/rtp_rtcp/rtpsendertypes.h"

#include <cstring>

namespace morva {

void CopyPayloadName(char (&out)[32], const char* name) {
  std::memset(out, 0, sizeof(out));
  std::strncpy(out, name, sizeof(out) - 1);
}

bool SetComfortNoiseType(uint32_t frequency, int8_t payloadType, int8_t& nb,
                         int8_t& wb, int8_t& swb) {
  switch (frequency) {
    case 8000:
      nb = payloadType;
      return true;
    case 16000:
      wb = payloadType;
      return true;
    case 32000:
      swb = payloadType;
      return true;
    default:
      return false;
  }
}

}  // namespace morva
