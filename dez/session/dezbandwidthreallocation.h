// The bandwidth reallocation of a kit media session: the send bandwidth
// it may use (the least of its maximum, the remote estimate and its limit)
// is divided among audio, then video and application data; each share
// becomes the media type's shaper rate, a target encoder bit rate (cut
// while the type's queue delays grow) and the RTCP bandwidth of its media
// connection. Percentages of bit rates are taken in 64 bits and the
// results saturate to 32 bits.
#ifndef DEZ_SESSION_DEZBANDWIDTHREALLOCATION_H_
#define DEZ_SESSION_DEZBANDWIDTHREALLOCATION_H_

#include <cstdint>

#include "dez/session/dezmediacodec.h"

namespace dez {

struct DezClientMediaSession;

constexpr int kDezReallocVideo = 0;
constexpr int kDezReallocAudio = 1;
constexpr int kDezReallocData = 2;
constexpr uint32_t kDezReallocUnknown = 0xFFFFFFFFu;
constexpr uint32_t kDezReallocMinRtcp = 10000;

// What one run reads from the session and its shaper.
struct DezReallocationInputs {
  uint32_t max_bandwidth = 100000000;
  uint32_t estimate = kDezReallocUnknown;
  uint32_t limit = 100000000;
  struct Type {
    bool has_connection = false;
    uint32_t sources = 0;
    uint32_t max_br = 0;  // the senders' maximum bit rates
    uint32_t lower = 0;   // the sums of their bit-rate limits
    uint32_t upper = 0;
    uint32_t received = 0;
  } types[kDezMediaTypes];
  uint32_t data_tier = 0;
  uint32_t video_fps = 0;
  uint32_t video_delay = 0;     // the video queue's p-delay, ms
  uint32_t data_delay = 0;      // the data queue's p-delay, ms
  uint32_t data_head_age = 0;   // the age of the data queue's head packet, ms
  uint32_t previous_data_delay = 0;
};

// What it decides.
struct DezReallocationPlan {
  bool run = false;           // false: nothing is changed
  bool no_bandwidth = false;  // available was 0 (the caller logs it)
  uint32_t available = 0;
  uint32_t alloc[kDezMediaTypes] = {};
  uint32_t target[kDezMediaTypes] = {};
  uint32_t rtcp[kDezMediaTypes] = {};  // the RTCP bandwidth of the type's connection, 0 without one
  uint32_t rtcp_share[kDezMediaTypes] = {};
  bool scale_thresholds = false;  // set the video drop-level thresholds from |threshold|
  uint32_t threshold = 0;         // ms
  uint32_t video_delay = 0;       // as used (0 when not read)
  uint32_t previous_data_delay = 0;
};

// The percentage that a queue delay of |ms| gives.
uint32_t DezReallocationDelayCurve(uint32_t ms);
// Sets what |in| asks for into |plan|.
void DezReallocationCompute(const DezReallocationInputs& in, DezReallocationPlan* plan);
// Reads the session, computes and applies the plan; logs the statistics
// at most every 500 ms (process-wide).
void DezBandwidthReallocationCalculate(DezClientMediaSession* session);
// Lets the next run log its statistics line whenever the last one was.
void DezBandwidthReallocationResetStatisticsForTesting();

}  // namespace dez

#endif  // DEZ_SESSION_DEZBANDWIDTHREALLOCATION_H_
