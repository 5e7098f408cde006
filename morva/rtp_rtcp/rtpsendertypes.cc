#include "morva/rtp_rtcp/rtpsendertypes.h"

#include <cstring>

namespace morva {

void CopyPayloadName(char (&out)[32], const char* name) {
  std::memset(out, 0, sizeof(out));
  std::strncpy(out, name, sizeof(out) - 1);
}

}  // namespace morva
