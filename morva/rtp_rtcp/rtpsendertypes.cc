/*
 * Helpers for the RTP send types: bounded name copies, fragment tables whose four vectors grow
 * together, and the choice of a comfort noise slot by frequency.
 */
#include "morva/rtp_rtcp/rtpsendertypes.h"

#include <algorithm>
#include <cstring>

namespace morva {

void CopyPayloadName(char (&out)[32], const char* name) {
  std::memset(out, 0, sizeof(out));
  // Copies at most 31 characters; the zero fill leaves the last byte as terminator for longer
  // names.
  std::strncpy(out, name, sizeof(out) - 1);
}

void RTPFragmentationHeader::VerifyAndAllocateFragmentationHeader(
    size_t size) {
  if (offset.size() >= size && length.size() >= size &&
      timeDiff.size() >= size && payloadType.size() >= size) {
    return;
  }
  // Takes the largest current size, so the vectors end up equally long and no entry is cut off.
  const size_t target = std::max({size, offset.size(), length.size(),
                                  timeDiff.size(), payloadType.size()});
  offset.resize(target, 0);
  length.resize(target, 0);
  timeDiff.resize(target, 0);
  payloadType.resize(target, 0);
}

void RTPFragmentationHeader::CopyFrom(const RTPFragmentationHeader& other) {
  if (this == &other) return;
  offset = other.offset;
  length = other.length;
  timeDiff = other.timeDiff;
  payloadType = other.payloadType;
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
    // An unsupported frequency leaves all three types unchanged.
    default:
      return false;
  }
}

}  // namespace morva
