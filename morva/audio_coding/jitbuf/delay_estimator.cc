/*
 * Turns packet arrival times into a target buffer level, in integer arithmetic on one caller-owned
 * struct. MorvaJitBuf_BufferLevelFilter runs on every playout step and advances the sample
 * counters; MorvaJitBuf_UpdateIatStatistics runs per speech packet, converts the counter into
 * packets, weighs that into the histogram, has MorvaJitBuf_CalcOptimalBufLvl derive the level,
 * limits it and restarts the counter. After a reset the packet length is 0, so
 * MorvaJitBuf_SetPacketSpeechLen should follow to give the level filter its scale. Counters,
 * packet length and frequency must all refer to the same sampling rate.
 */
#include "morva/audio_coding/jitbuf/delay_estimator.h"

#include <algorithm>

namespace {

constexpr int32_t kEstimatorOne = 1 << 30;  // probability 1 in Q30
constexpr int32_t kEstimatorTail = 53687091;          // 0.05 in Q30
constexpr int32_t kEstimatorStreamingTail = 536871;   // 0.0005 in Q30
constexpr int16_t kEstimatorFinalForgetting = 32748;  // Q15

// Sticks at the maximum; a wrapped counter would read as a very short gap.
uint32_t EstimatorSaturatingAdd(uint32_t value, uint32_t add) {
  return value > UINT32_MAX - add ? UINT32_MAX : value + add;
}

// Every entry times the forgetting factor (Q15), computed on its unsigned
// low half and its high half apart so that nothing wraps.
void EstimatorForget(MorvaJitBuf_DelayEstimator* estimator) {
  const uint32_t factor = static_cast<uint16_t>(estimator->forgetting_factor);
  for (int32_t& entry : estimator->histogram) {
    const uint32_t low = static_cast<uint32_t>(entry) & 0xFFFFu;
    // An entry is high x 65536 + low, and dividing by 32768 (Q15) leaves high x factor x 2. With
    // entry 1 << 30 and factor 16384 (0.5), high is 16384 and the result 1 << 29.
    const int32_t high = entry >> 16;
    entry = static_cast<int32_t>((low * factor) >> 15) + high * static_cast<int32_t>(factor) * 2;
  }
}

// Brings the sum of the entries back to 1.0, taking from or giving to the
// entries in turn at most a sixteenth of each.
void EstimatorNormalise(MorvaJitBuf_DelayEstimator* estimator) {
  // Positive when the entries sum to more than 1.0, negative when less, so at most one of the two
  // loops runs. Both start at entry 0, and a single pass may leave a remainder because entries
  // below 16 contribute nothing.
  int64_t excess = -int64_t{kEstimatorOne};
  for (int32_t entry : estimator->histogram) excess += entry;
  for (int i = 0; i < kJitBufIatBins && excess > 0; ++i) {
    const int64_t give = std::min<int64_t>(excess, estimator->histogram[i] / 16);
    estimator->histogram[i] -= static_cast<int32_t>(give);
    excess -= give;
  }
  for (int i = 0; i < kJitBufIatBins && excess < 0; ++i) {
    const int64_t take = std::min<int64_t>(-excess, estimator->histogram[i] / 16);
    estimator->histogram[i] += static_cast<int32_t>(take);
    excess += take;
  }
}

}  // namespace

void MorvaJitBuf_ResetAutomode(MorvaJitBuf_DelayEstimator* estimator, int slots) {
  if (slots <= 1) slots = 10;
  estimator->filtered_level = 0;
  estimator->packet_length = 0;
  // With factor 0 the first packet wipes the starting histogram and puts the full weight on its
  // own entry.
  estimator->forgetting_factor = 0;
  estimator->iat_counter = 0;
  estimator->prev_time_stretch = 0;
  estimator->streaming_sum = 0;
  estimator->streaming_max = 0;
  estimator->last_was_cng_or_event = 1;
  estimator->peak_mode_disabled = 1;
  estimator->peak_index = -1;
  for (int i = 0; i < kJitBufPeakSlots; ++i) {
    estimator->peak_period[i] = 0;
    estimator->peak_height[i] = 0;
  }
  estimator->current_peak_height = 0;
  estimator->current_peak_period = 0;
  estimator->peak_iat_counter = 0;
  // 16386 halved i + 1 times, as a 16-bit value in the upper half: 0.50006,
  // 0.25, 0.125 ... and 0 from entry 14 on.
  for (int i = 0; i < kJitBufIatBins; ++i) {
    // The upper halves are 8193, 4096, 2048 ... 1, which add up to 16384, so the histogram starts
    // at exactly 1.0. The guard also keeps the shift count below the width of the type, beyond
    // which a shift is undefined.
    const uint32_t half = i + 1 < 16 ? (16386u >> (i + 1)) : 0u;
    estimator->histogram[i] = static_cast<int32_t>(half << 16);
  }
  // A nearly empty target until the first estimate.
  estimator->optimal_level = static_cast<uint16_t>(std::min(slots & ~1, 4));
  estimator->level_filter_factor = 253;
  // Halved on each filter call (16, 8, 4, 2, 1, 0), so it runs out after six.
  estimator->stretch_hold_off = 32;
}

int MorvaJitBuf_SetPacketSpeechLen(MorvaJitBuf_DelayEstimator* estimator, int length,
                                   int frequency) {
  if (length <= 0 || frequency <= 0 || length > INT16_MAX) return -1;
  estimator->packet_length = static_cast<int16_t>(length);
  estimator->last_was_cng_or_event = 1;
  // The gap so far was counted against the old packet length.
  estimator->iat_counter = 0;
  // 5/64 of a second in whole packets: at 8000 Hz, 125 x 5 = 625 samples, or 3 packets of 160. It
  // is 0 for packets longer than that.
  estimator->peak_threshold = static_cast<int16_t>(((frequency / 64) * 5) / length);
  return 0;
}

int MorvaJitBuf_BufferLevelFilter(int32_t buffered, MorvaJitBuf_DelayEstimator* estimator,
                                  int samples_per_call, int fs_mult) {
  if (samples_per_call <= 0 || fs_mult <= 0) return -1;
  // Scales the 8 kHz count to the real rate, then takes whole packets; a negative fill counts as
  // empty.
  const int64_t packets =
      estimator->packet_length > 0
          ? std::max<int64_t>(0, int64_t{buffered} * fs_mult / estimator->packet_length)
          : 0;
  if (estimator->level_filter_factor != 0) {
    const int64_t factor = estimator->level_filter_factor;
    // Old level x factor/256 plus the new fill x (256 - factor)/256; the fill is in whole packets,
    // so its product is already Q8. Truncation makes the resting point depend on the direction:
    // with 4 packets (1024) and factor 253, a rising level stops at 939 and a falling one at 1024.
    const int64_t level = int64_t{estimator->filtered_level} * factor / 256 + (256 - factor) * packets;
    estimator->filtered_level = static_cast<uint16_t>(std::clamp<int64_t>(level, 0, UINT16_MAX));
  }
  if (estimator->prev_time_stretch) {
    // The samples a time stretch removed or added, out of the level; without
    // a packet length (just after a restart) there is nothing to scale them by.
    if (estimator->packet_length > 0) {
      // In Q8 packets: 320 samples over a length of 160 give 512, two packets. The smoothing alone
      // would take many calls to show the change.
      const int64_t stretched = int64_t{estimator->stretch_memory} * 256 / estimator->packet_length;
      estimator->filtered_level = static_cast<uint16_t>(
          std::clamp<int64_t>(estimator->filtered_level - stretched, 0, UINT16_MAX));
    }
    // Cleared even when no correction was possible, so one stretch is applied at most once.
    estimator->prev_time_stretch = 0;
    estimator->stretch_hold_off = 32;
  }
  const uint32_t step = static_cast<uint32_t>(samples_per_call);
  estimator->iat_counter = EstimatorSaturatingAdd(estimator->iat_counter, step);
  estimator->peak_iat_counter = EstimatorSaturatingAdd(estimator->peak_iat_counter, step);
  estimator->streaming_max_age = EstimatorSaturatingAdd(estimator->streaming_max_age, step);
  estimator->stretch_hold_off /= 2;
  return 0;
}

int MorvaJitBuf_UpdateIatStatistics(MorvaJitBuf_DelayEstimator* estimator, int slots,
                                    uint16_t sequence, uint32_t timestamp, int frequency,
                                    int multiple_description, int streaming) {
  if (slots <= 1 || frequency <= 0) return -1;
  // Sequence numbers and time stamps are compared as serial numbers, so that
  // their wrap reads as the step it is.
  const int16_t sequence_step = static_cast<int16_t>(sequence - estimator->last_sequence);
  const int32_t timestamp_step = static_cast<int32_t>(timestamp - estimator->last_timestamp);
  uint32_t length = estimator->packet_length > 0 ? static_cast<uint32_t>(estimator->packet_length) : 0;
  if (timestamp_step > 0 && sequence_step > 0) {
    // Samples per packet, measured from the stream itself: a time stamp step of 480 over 3
    // sequence numbers gives 160. Without forward steps in both, the stored packet length serves.
    // A result of 0 skips the histogram and target, but the late counts below still run.
    length = static_cast<uint32_t>(timestamp_step) / static_cast<uint16_t>(sequence_step);
  }
  if (length > 0) {
    uint32_t iat = estimator->iat_counter / length;
    if (streaming) {
      // Lateness in Q8 packets, in 16-bit arithmetic.
      const uint16_t played = static_cast<uint16_t>(uint64_t{estimator->iat_counter} * 256 / length);
      // An on-time packet gives 256 - 256 - 2 = -2, so the sum drains slowly; one that took three
      // packet times gives 768 - 256 - 2 = 510. The sum is held at 0 or above, so early packets
      // build up no credit.
      const int16_t lateness = static_cast<int16_t>(
          static_cast<uint16_t>(estimator->last_sequence * 256u) + played -
          static_cast<uint16_t>(sequence * 256u) - 2u);
      estimator->streaming_sum = static_cast<int16_t>(
          std::clamp<int32_t>(estimator->streaming_sum + lateness, 0, INT16_MAX));
      if (estimator->streaming_sum > estimator->streaming_max) {
        estimator->streaming_max = estimator->streaming_sum;
        estimator->streaming_max_age = 0;
      }
      // After 600 seconds without a new maximum it falls by 4/256 of a packet per packet.
      if (estimator->streaming_max_age > 600u * static_cast<uint32_t>(frequency)) {
        estimator->streaming_max = static_cast<int16_t>(std::max(estimator->streaming_max - 4, -32768));
      }
    }
    if (sequence_step > 1) {
      // Lost packets' share of the gap.
      iat -= std::min<uint32_t>(iat, static_cast<uint32_t>(sequence_step - 1));
    } else if (sequence_step < 0) {
      // A reordered packet.
      iat += static_cast<uint32_t>(-sequence_step) + 1;
    }
    // Keeps the index inside the histogram; longer gaps share the last entry.
    iat = std::min<uint32_t>(iat, kJitBufIatBins - 1);

    EstimatorForget(estimator);
    const int32_t factor = estimator->forgetting_factor;
    // The weight the forgetting just took away, 1 - factor, changed from Q15 to Q30. It must use
    // the same factor as EstimatorForget, so the factor is raised only afterwards.
    estimator->histogram[iat] += (32768 - factor) * 32768;
    // Goes 0, 8187, 14327 ... so early packets weigh heavily and the estimate settles fast. The
    // truncated quarter becomes 0 at 32745, where it stays.
    estimator->forgetting_factor =
        static_cast<int16_t>(factor + (kEstimatorFinalForgetting - factor) / 4);
    EstimatorNormalise(estimator);

    // Reads iat_counter to recognise outages, so it has to run before the counter is cleared
    // below.
    const int level = MorvaJitBuf_CalcOptimalBufLvl(estimator, frequency, multiple_description,
                                                    static_cast<int>(iat), streaming);
    if (level < 0) return level;
    if (level > 0) {
      estimator->optimal_level = static_cast<uint16_t>(
          streaming ? std::max<int>(level, estimator->streaming_max) : level);
    }
    int limit_slots = slots;
    if (estimator->extra_delay_ms > 0) {
      limit_slots -= static_cast<int>(
          (int64_t{estimator->extra_delay_ms} / static_cast<int64_t>(length)) * frequency / 1000);
      if (limit_slots < 1) limit_slots = 1;
    }
    // At most three quarters of the usable slots: 2 slots allow 384, one and a half packets.
    estimator->optimal_level = static_cast<uint16_t>(
        std::min<int64_t>(estimator->optimal_level, int64_t{limit_slots} * 256 * 3 / 4));
  }
  const uint64_t ms = uint64_t{estimator->iat_counter} * 1000 / static_cast<uint32_t>(frequency);
  // Each gap is counted in one band only: 2500 ms raises the last counter and not the other two.
  if (ms > 2000) {
    estimator->late_count[2] = EstimatorSaturatingAdd(estimator->late_count[2], 1);
  } else if (ms > 1000) {
    estimator->late_count[1] = EstimatorSaturatingAdd(estimator->late_count[1], 1);
  } else if (ms > 500) {
    estimator->late_count[0] = EstimatorSaturatingAdd(estimator->late_count[0], 1);
  }
  estimator->longest_iat_ms =
      std::max<uint32_t>(estimator->longest_iat_ms, static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX)));
  // Reordered packets are stored too: after 102 and then 101, packet 103 reads as a step of 2.
  estimator->last_sequence = sequence;
  estimator->last_timestamp = timestamp;
  estimator->iat_counter = 0;
  return 0;
}

int MorvaJitBuf_HistogramQuantile(const MorvaJitBuf_DelayEstimator* estimator, int streaming) {
  const int64_t tail = streaming ? kEstimatorStreamingTail : kEstimatorTail;
  // Starting with entries 0 and 1 already summed makes 1 the least result. The histogram as reset
  // gives 4, where 3.1 % lies beyond, and 10 when streaming.
  int quantile = 1;
  int64_t sum = int64_t{estimator->histogram[0]} + estimator->histogram[1];
  while (kEstimatorOne - sum > tail && quantile < kJitBufIatBins - 1) {
    ++quantile;
    sum += estimator->histogram[quantile];
  }
  return quantile;
}

int MorvaJitBuf_CalcOptimalBufLvl(MorvaJitBuf_DelayEstimator* estimator, int frequency,
                                  int /*multiple_description*/, int iat_packets, int streaming) {
  if (frequency <= 0) return -1;
  int level = MorvaJitBuf_HistogramQuantile(estimator, streaming);
  // The larger the level, the slower the filter: the newest fill weighs 5/256 at level 1 and 2/256
  // above 7.
  estimator->level_filter_factor = level == 1 ? 251 : (level <= 3 ? 252 : (level <= 7 ? 253 : 254));

  const uint32_t ten_seconds = 10u * static_cast<uint32_t>(frequency);
  // A gap longer than a conversation can wait out is an outage (the sender,
  // the path or this side stood still), not jitter: it is concealed, and
  // neither arms peak mode nor becomes a peak height.
  const bool outage = uint64_t{estimator->iat_counter} * 1000 >
                      uint64_t{kJitBufLongestPeakMs} * static_cast<uint32_t>(frequency);
  // Doubling decides at small levels, the threshold at larger ones. With threshold 3, level 1
  // takes 3 packets as a peak (3 > 2) and level 5 takes 9 (9 > 8).
  const bool peak =
      !outage && (iat_packets > level + estimator->peak_threshold || iat_packets > 2 * level);
  if (peak) {
    if (estimator->peak_index == -1) {
      // The first peak only arms peak mode.
      estimator->peak_index = 0;
      estimator->peak_mode_disabled = 2;
      estimator->peak_iat_counter = 0;
    } else if (estimator->peak_iat_counter <= ten_seconds) {
      const int slot = estimator->peak_index;
      estimator->peak_period[slot] = estimator->peak_iat_counter;
      estimator->peak_height[slot] = static_cast<int16_t>(std::min(iat_packets, 32767));
      // The slots form a ring in which a new peak overwrites the oldest, so the maxima are
      // recomputed from all slots and can also fall.
      estimator->peak_index = static_cast<int16_t>((slot + 1) % kJitBufPeakSlots);
      estimator->current_peak_period = 0;
      estimator->current_peak_height = 0;
      for (int i = 0; i < kJitBufPeakSlots; ++i) {
        estimator->current_peak_period = std::max(estimator->current_peak_period, estimator->peak_period[i]);
        estimator->current_peak_height = std::max(estimator->current_peak_height, estimator->peak_height[i]);
      }
      // 2, 1, 0: the second peak after the arming one switches peak mode on.
      estimator->peak_mode_disabled = static_cast<int16_t>(estimator->peak_mode_disabled >> 1);
      estimator->peak_iat_counter = 0;
    } else if (estimator->peak_iat_counter > 2 * ten_seconds) {
      // Peaks too far apart: start over.
      for (int i = 0; i < kJitBufPeakSlots; ++i) {
        estimator->peak_period[i] = 0;
        estimator->peak_height[i] = 0;
      }
      estimator->current_peak_period = 0;
      estimator->current_peak_height = 0;
      estimator->peak_iat_counter = 0;
      estimator->peak_index = -1;
    } else {
      // Between 10 and 20 seconds apart, the peak is not recorded; only the measurement of the
      // next period restarts.
      estimator->peak_iat_counter = 0;
    }
  }
  estimator->peak_found = 0;
  // Peak mode lets go once twice the longest recorded period passes without a peak.
  if (estimator->peak_mode_disabled == 0 &&
      uint64_t{estimator->peak_iat_counter} <= 2 * uint64_t{estimator->current_peak_period}) {
    estimator->peak_found = 1;
    level = std::max<int>(level, estimator->current_peak_height);
  }
  // Whole packets to Q8, 5 giving 1280. The modulo keeps the result within 16 bits, and a
  // remainder of 0 becomes one packet.
  const int result = (level % 256) * 256;
  return result == 0 ? 256 : result;
}

void MorvaJitBuf_ResetArrivalCounters(MorvaJitBuf_DelayEstimator* estimator) {
  for (uint32_t& count : estimator->late_count) count = 0;
  estimator->longest_iat_ms = 0;
}

int32_t MorvaJitBuf_AverageIAT(const MorvaJitBuf_DelayEstimator* estimator) {
  int64_t sum = 0;  // Q24
  for (int i = 0; i < kJitBufIatBins; ++i) sum += int64_t{i} * (estimator->histogram[i] / 64);
  // Q24 / 128 is Q17, and 15625 / 2048 equals 1000000 / 2^17. A mean of 1.5 packets leaves 2^23,
  // then 65536, then 500000; a mean of exactly 1 gives 0.
  const int64_t drift = ((sum - (int64_t{1} << 24)) / 128) * 15625 / 2048;
  return static_cast<int32_t>(std::clamp<int64_t>(drift, INT32_MIN, INT32_MAX));
}
