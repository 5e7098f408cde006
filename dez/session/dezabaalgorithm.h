// The delay-based bandwidth decision shared by both ends of a kit stream:
// a rising one-way delay (average delay difference above 20 ms) lowers the
// rate by 5 to 25 percent; a stable delay (within +-10 ms) probes upwards or
// recovers towards the long-term average. Decisions are at least 500 ms
// apart, except that congestion may follow a "no congestion" decision at
// once. Rates are bits per second.
#ifndef DEZ_SESSION_DEZABAALGORITHM_H_
#define DEZ_SESSION_DEZABAALGORITHM_H_

#include <cstdint>

namespace dez {

struct DezAbaAlgorithm {
  uint32_t sample_count;
  int64_t last_decision_time;
  uint8_t no_congestion;
  int64_t congestion_threshold;  // ns
  int64_t stable_band;           // ns
  uint64_t avg_long_term_bandwidth;
  uint32_t probing_percentage;
  uint8_t probing;  // 1 probing, 0 recovery
  int64_t last_computation_time;
  // Set by a congestion decision, cleared once the long-term average has
  // come down to within 10 kbit/s of 120 % of the measured rate (or the
  // old rate, if higher), or to its floor: while set, the average may
  // still hold the capacity from before a drop, and recovery is bounded.
  uint8_t average_before_drop;
};

DezAbaAlgorithm* DezAbaAlgorithmConstruct(DezAbaAlgorithm* algorithm);

// True when a decision was taken (|*new_rate| holds it, possibly equal to
// |old_rate|); false when the rate is to stay. |role| null logs the lines
// at debug level, else at info level.
bool DezAbaAlgorithmCalculateBandwidth(DezAbaAlgorithm* algorithm, uint32_t measured_rate,
                                       uint32_t old_rate, const char* name, uint32_t* new_rate,
                                       const char* role, int64_t time, int64_t avg_delay_diff,
                                       uint64_t avg_arrival_diff, uint32_t loss);

}  // namespace dez

#endif  // DEZ_SESSION_DEZABAALGORITHM_H_
