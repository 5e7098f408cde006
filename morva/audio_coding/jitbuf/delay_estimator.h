// The delay estimator: how much audio the jitter buffer should hold. For
// every speech packet it measures the inter-arrival time in packets and keeps
// a forgetting histogram of it; the target (the optimal level) is the least
// delay that covers 95 % of the arrivals (99.95 % when streaming), raised to
// recent delay peaks while they recur (a gap above kJitBufLongestPeakMs is an
// outage, not a peak). Every 10 ms the controller smooths
// the buffer fill through MorvaJitBuf_BufferLevelFilter and compares it with
// the target. Q8 = value x 256, Q15 and Q30 likewise.
#ifndef MORVA_AUDIO_CODING_JITBUF_DELAY_ESTIMATOR_H_
#define MORVA_AUDIO_CODING_JITBUF_DELAY_ESTIMATOR_H_

#include <cstdint>

constexpr int kJitBufIatBins = 65;  // inter-arrival times 0..64 packets
constexpr int kJitBufPeakSlots = 8;
// The longest inter-arrival gap that counts as a delay peak; a longer one is
// an outage, which peak detection leaves alone.
constexpr int kJitBufLongestPeakMs = 500;

struct MorvaJitBuf_DelayEstimator {
  uint16_t level_filter_factor;  // Q8
  uint16_t filtered_level;       // Q8 packets
  int32_t histogram[kJitBufIatBins];  // Q30 probabilities
  int16_t forgetting_factor;     // Q15
  uint32_t iat_counter;          // samples played since the last speech packet
  uint16_t optimal_level;        // Q8 packets
  int16_t packet_length;         // samples per speech packet
  // 1 after a comfort-noise or event packet, -1 for the first speech packet
  // after one, else 0.
  int16_t last_was_cng_or_event;
  uint16_t last_sequence;
  uint32_t last_timestamp;
  int32_t stretch_memory;        // samples, set at a time-stretch decision
  int16_t prev_time_stretch;
  uint32_t stretch_hold_off;     // blocks stretching while non-zero
  int16_t extra_delay_ms;
  uint32_t peak_period[kJitBufPeakSlots];  // samples between recent peaks
  int16_t peak_height[kJitBufPeakSlots];   // packets
  int16_t peak_index;            // next slot; -1 before the first peak
  int16_t peak_threshold;        // 78.125 ms in packets
  uint32_t peak_iat_counter;     // samples since the last peak
  uint32_t current_peak_period;
  int16_t current_peak_height;
  int16_t peak_mode_disabled;    // peak mode is on only at 0
  int16_t peak_found;            // the last level used the peak height
  uint32_t late_count[3];       // inter-arrival times above 500, 1000, 2000 ms
  uint32_t longest_iat_ms;
  int16_t streaming_sum;         // Q8 packets of cumulative lateness
  int16_t streaming_max;         // Q8
  uint32_t streaming_max_age;    // samples since the maximum was set
};

// Back to the first-estimate state (a slot count <= 1 counts as 10); the
// extra delay, the late-arrival counters and the last sequence number and
// time stamp are kept.
void MorvaJitBuf_ResetAutomode(MorvaJitBuf_DelayEstimator* estimator, int slots);

// A new packet length: 0, or -1 for length or frequency <= 0.
int MorvaJitBuf_SetPacketSpeechLen(MorvaJitBuf_DelayEstimator* estimator, int length,
                                   int frequency);

// One 10 ms step of the level filter over |buffered| 8 kHz samples: 0, or -1
// for samples per call or the frequency multiple <= 0.
int MorvaJitBuf_BufferLevelFilter(int32_t buffered, MorvaJitBuf_DelayEstimator* estimator,
                                  int samples_per_call, int fs_mult);

// One speech packet's inter-arrival time into the histogram and a new
// optimal level. 0, or -1 for slots <= 1 or frequency <= 0, or the negative
// level when the level computation fails.
int MorvaJitBuf_UpdateIatStatistics(MorvaJitBuf_DelayEstimator* estimator, int slots,
                                    uint16_t sequence, uint32_t timestamp, int frequency,
                                    int multiple_description, int streaming);

// The optimal level in Q8 packets (>= 256) for the inter-arrival time
// |iat_packets| just seen, with peak detection; -1 for frequency <= 0.
int MorvaJitBuf_CalcOptimalBufLvl(MorvaJitBuf_DelayEstimator* estimator, int frequency,
                                  int multiple_description, int iat_packets, int streaming);

// The least inter-arrival time B (1..64 packets) whose histogram tail beyond
// it is at most 5 % (0.05 % when streaming): the level before peak mode.
int MorvaJitBuf_HistogramQuantile(const MorvaJitBuf_DelayEstimator* estimator, int streaming);

// Clears the late-arrival counters and the longest inter-arrival time.
void MorvaJitBuf_ResetArrivalCounters(MorvaJitBuf_DelayEstimator* estimator);

// The clock drift in parts per million: the histogram's mean inter-arrival
// time in packets minus one.
int32_t MorvaJitBuf_AverageIAT(const MorvaJitBuf_DelayEstimator* estimator);

#endif  // MORVA_AUDIO_CODING_JITBUF_DELAY_ESTIMATOR_H_
