// The states and the sample shared by the receive-side delay detector and
// the rate controller.
#ifndef MORVA_RTP_RTCP_BANDWIDTHTYPES_H_
#define MORVA_RTP_RTCP_BANDWIDTHTYPES_H_

#include <cstdint>

namespace morva {

enum BandwidthUsage { kBwNormal = 0, kBwOverusing = 1, kBwUnderusing = 2 };

enum RateControlState { kRcHold = 0, kRcIncrease = 1, kRcDecrease = 2 };

enum RateControlRegion {
  kRcNearMax = 0,
  kRcAboveMax = 1,
  kRcMaxUnknown = 2,
};

struct RateControlSample {
  BandwidthUsage bwState = kBwNormal;
  uint32_t incomingBitRate = 0;  // bit/s
  double noiseVar = 1.0;
};

const char* BandwidthUsageName(BandwidthUsage state);
const char* RateControlStateName(RateControlState state);

}  // namespace morva

#endif  // MORVA_RTP_RTCP_BANDWIDTHTYPES_H_
