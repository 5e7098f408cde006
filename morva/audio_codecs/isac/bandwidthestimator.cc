/*
 * Estimates the incoming link's rate from the spacing of packets and smooths the rate that the far
 * end reports for the outgoing link. MorvaIsac_InitBandwidthEstimator must run first, as the other
 * calls build on its averages. For each payload, MorvaIsac_EstimateBandwidth feeds the decoded
 * index to the uplink averages and rebased time stamps to MorvaIsac_UpdateBandwidthEstimator.
 * MorvaIsac_GetDownlinkBwJitIndex codes the result and moves receive_bandwidth_average, which
 * decides whether later packets are learned from. Nothing here locks, so calls on one struct must
 * not overlap.
 */
#include "morva/audio_codecs/isac/bandwidthestimator.h"

#include <algorithm>
#include <cmath>

// Each step is a factor of about 1.1115. Entries must stay in ascending order, because the index
// is found by binary search.
const float kIsacBandwidthTable16[12] = {10000.0f, 11115.3f, 12355.1f, 13733.1f,
                                         15264.8f, 16967.3f, 18859.8f, 20963.3f,
                                         23301.4f, 25900.3f, 28789.0f, 32000.0f};
// The first eight entries equal those of the 16 kHz table; from there on the steps are even,
// 2189.8 each.
const float kIsacBandwidthTable32[24] = {
    10000.0f, 11115.3f, 12355.1f, 13733.1f, 15264.8f, 16967.3f, 18859.8f, 20963.3f,
    23153.1f, 25342.9f, 27532.7f, 29722.5f, 31912.3f, 34102.1f, 36291.9f, 38481.7f,
    40671.4f, 42861.2f, 45051.0f, 47240.8f, 49430.6f, 51620.4f, 53810.2f, 56000.0f};

namespace {

constexpr float kHeaderBits = 280000.0f;  // 35 bytes of header per packet, per ms
constexpr float kMinBandwidth = 10000.0f;
constexpr float kMaxBandwidth = 56000.0f;
// Weights of the one-pole averages. After 10 steps about 0.35 (0.9 to the 10th) of the old value
// is left.
constexpr float kSmoothOld = 0.9f;
constexpr float kSmoothNew = 0.1f;

// An unsigned time-stamp difference as a float (wrapping differences stay
// positive).
float StampDelta(uint32_t later, uint32_t earlier) { return float(uint32_t(later - earlier)); }

}  // namespace

int MorvaIsac_InitBandwidthEstimator(IsacBandwidthEstimator* bwe, int encoder_rate_khz,
                                     int decoder_rate_khz) {
  const bool wide = decoder_rate_khz != 32;
  *bwe = IsacBandwidthEstimator{};
  bwe->previous_frame_length_ms = wide ? 60 : 30;
  bwe->previous_packet_rate = 1.0f;
  // Counts up to 1 over the first ten packets, which set the clocks but teach no rate.
  bwe->update_count = -9;
  bwe->receive_bandwidth = wide ? 20000 : 56000;
  bwe->header_rate = kHeaderBits / float(bwe->previous_frame_length_ms);
  // The inverse and receive_bandwidth_average cover payload plus headers, while receive_bandwidth
  // and the quantised average cover payload alone. With 60 ms frames that is 20000 + 4666.67 =
  // 24666.67.
  bwe->receive_bandwidth_inverse = 1.0f / (float(bwe->receive_bandwidth) + bwe->header_rate);
  bwe->receive_bandwidth_average = float(bwe->receive_bandwidth) + bwe->header_rate;
  bwe->receive_bandwidth_average_quantised = float(bwe->receive_bandwidth);
  bwe->receive_jitter = 10.0f;
  bwe->short_term_abs_jitter = 5.0f;
  bwe->receive_max_delay = 10.0f;
  bwe->receive_max_delay_average_quantised = 10.0f;
  bwe->send_bandwidth_average = encoder_rate_khz == 32 ? 56000.0f : 20000.0f;
  bwe->send_max_delay_average = 10.0f;
  return 0;
}

// Every error return comes before the time stamps are touched, and a refused index changes no
// average, so a failed call leaves the estimator as it was.
int MorvaIsac_EstimateBandwidth(IsacBandwidthEstimator* bwe, IsacBitstream* stream,
                                int32_t packet_bytes, uint16_t sequence_number,
                                uint32_t send_time, uint32_t arrival_time,
                                int encoder_rate_khz, int decoder_rate_khz) {
  int16_t frame_samples = 0;
  int rc = MorvaIsac_DecodeFrameLen(stream, &frame_samples);
  if (rc < 0) return rc;
  int16_t index = 0;
  rc = MorvaIsac_DecodeSendBW(stream, &index);
  if (rc < 0) return rc;
  rc = MorvaIsac_UpdateUplinkBwImpl(bwe, index, encoder_rate_khz);
  if (rc < 0) return rc;
  uint32_t send_delta = send_time - bwe->last_raw_send_time;
  uint32_t arrival_delta = arrival_time - bwe->last_raw_arrival_time;
  if (decoder_rate_khz == 32) {
    // Halving the differences, not the stamps, keeps a wrap of the raw counter harmless: the
    // unsigned subtraction has already absorbed it.
    send_delta >>= 1;
    arrival_delta >>= 1;
  }
  const uint32_t send = bwe->previous_send_time + send_delta;
  const uint32_t arrival = bwe->previous_arrival_time + arrival_delta;
  bwe->last_raw_send_time = send_time;
  bwe->last_raw_arrival_time = arrival_time;
  return MorvaIsac_UpdateBandwidthEstimator(bwe, sequence_number, frame_samples * 1000 / 16000,
                                            send, arrival, packet_bytes);
}

// Learns from one packet. The inverse rate (seconds per bit) is what gets averaged;
// receive_bandwidth is derived from it near the end, so a change to the rate alone is lost at the
// next packet.
int MorvaIsac_UpdateBandwidthEstimator(IsacBandwidthEstimator* bwe, uint16_t sequence_number,
                                       int frame_length_ms, uint32_t send_time,
                                       uint32_t arrival_time, int32_t packet_bytes) {
  // A frame length of 0 or less, which a damaged packet can carry, counts
  // as 30 ms: every rate below divides by it.
  const int f = frame_length_ms > 0 ? frame_length_ms : 30;
  const float ff = float(f);
  const float bytes = float(packet_bytes);
  if (f != bwe->previous_frame_length_ms) bwe->header_rate = kHeaderBits / ff;
  // 120 bytes in 30 ms give 32000 + 9333 = 41333 bit/s.
  const float packet_rate = 8000.0f * bytes / ff + bwe->header_rate;

  // An arrival before the previous one, from reordering or a wrapped clock, gives no usable
  // spacing, so the clocks restart here and the estimate stays as it is.
  if (arrival_time < bwe->previous_arrival_time) {
    bwe->previous_arrival_time = arrival_time;
    bwe->last_update_time = arrival_time;
    bwe->previous_packet_rate = packet_rate;
    // Set 3 s (48000 stamps) ahead. It is read once more than 3 s have passed since
    // last_update_time, so the unsigned difference does not wrap.
    bwe->last_reduction_time = arrival_time + 48000;
    bwe->previous_sequence_number = sequence_number;
    bwe->packets_since_update = 0;
    bwe->previous_frame_length_ms = f;
    return 0;
  }
  bwe->packets_since_update += 1;

  bool immediate = false;
  float immediate_factor = 1.0f;
  if (bwe->update_count <= 0) {
    bwe->last_update_time = arrival_time;
    bwe->last_reduction_time = arrival_time + 48000;
    bwe->packets_since_update = 0;
    bwe->update_count += 1;
  } else {
    if (bwe->wait_period > 0) --bwe->wait_period;
    if (bwe->late_wait_count > 0) --bwe->late_wait_count;
    const float send_delta = StampDelta(send_time, bwe->previous_send_time);
    // 16 stamps make 1 ms, so this is a send gap of over two frames. Such a gap must not count as
    // time without an update.
    if (send_delta > 32.0f * ff) {
      bwe->last_update_time = arrival_time;
      bwe->last_reduction_time = arrival_time + 48000;
      bwe->packets_since_update = 0;
    } else {
      const float since_update_ms = StampDelta(arrival_time, bwe->last_update_time) * 1000.0f /
                                    16000.0f;
      if (since_update_ms > 3000.0f) {
        // Decay needs over 90% of the expected packets: after 3030 ms of 30 ms frames, 101 are
        // expected and 91 suffice. With fewer, the 3 s wait starts afresh.
        const int expected = int(since_update_ms / ff);
        // No ratio while no packet was expected: it would divide by 0.
        if (expected > 0 && float(bwe->packets_since_update) / float(expected) > 0.9f) {
          const float since_reduction_ms =
              StampDelta(arrival_time, bwe->last_reduction_time) * 1000.0f / 16000.0f;
          // Dividing the inverse by r < 1 lowers the rate, by about 5% per second. After a very
          // long gap r underflows to 0, and the start value for 60 ms frames is used instead.
          const float r = std::pow(0.99995f, since_reduction_ms);
          if (r == 0.0f) {
            bwe->receive_bandwidth_inverse = 1.0f / 24666.67f;
          } else {
            bwe->receive_bandwidth_inverse /= r;
          }
          bwe->last_reduction_time = arrival_time;
        } else {
          bwe->last_update_time = arrival_time;
          bwe->last_reduction_time = arrival_time + 48000;
          bwe->packets_since_update = 0;
        }
      }
    }
    if (f != bwe->previous_frame_length_ms) {
      // The next learned packet then weighs 1/11. The inverse is rebuilt from the payload rate
      // because the header share depends on the frame length; this replaces any decay applied just
      // above.
      bwe->update_count = 10;
      bwe->header_rate = kHeaderBits / ff;
      bwe->receive_bandwidth_inverse = 1.0f / (float(bwe->receive_bandwidth) + bwe->header_rate);
    }
    float arrival_delta = StampDelta(arrival_time, bwe->previous_arrival_time);
    // Positive when the packet spent longer in transit than the one before. With equal send
    // stamps, one frame length stands in for the send gap.
    const float lateness = send_delta > 0.0f ? arrival_delta - send_delta
                                             : arrival_delta - 16.0f * ff;
    if (lateness > 0.0f && bwe->late_wait_count == 0) {
      bwe->late_packet_count += 1;
      bwe->accumulated_lateness += lateness;
    } else {
      bwe->late_packet_count = 0;
      bwe->accumulated_lateness = 0.0f;
    }
    // More than 50 late packets in a row mean a growing queue. With 51 packets of 30 ms, each 160
    // stamps late, the average is 10 ms, the factor 30 / 40 = 0.75, and late packets go uncounted
    // while late_wait_count runs down from 17.
    if (bwe->late_packet_count > 50) {
      const float average_ms =
          bwe->accumulated_lateness / 16.0f / float(bwe->late_packet_count);
      immediate = true;
      immediate_factor = ff / (ff + average_ms);
      bwe->late_wait_count = int16_t(int(bwe->accumulated_lateness / 16.0f / 30.0f));
    }
    // The cast lets 0 follow 65535. Across a lost packet the arrival gap would span several frames
    // and look like a slow link.
    if (sequence_number == uint16_t(bwe->previous_sequence_number + 1)) {
      if (arrival_delta > 16.0f * ff) {
        // A single delay jump of over 500 ms, or 320 ms below, cuts the rate at once and replaces
        // any factor set above. wait_period then falls by one per packet and blocks both learning
        // and a second cut until it is 0.
        if (lateness > 8000.0f && bwe->wait_period == 0) {
          bwe->wait_period = 55;
          immediate = true;
          immediate_factor = 0.7f;
        } else if (lateness > 5120.0f && bwe->wait_period == 0) {
          bwe->wait_period = 44;
          immediate = true;
          immediate_factor = 0.8f;
        }
      }
      // A packet sent more slowly than the link can carry arrives at the sender's pace and says
      // little about the link, so both this packet and the last must exceed the average.
      if (bwe->receive_bandwidth_average < bwe->previous_packet_rate &&
          bwe->receive_bandwidth_average < packet_rate && bwe->wait_period == 0) {
        float weight;
        if (bwe->update_count < 100) {
          bwe->update_count += 1;
          // The count rises first, so the first weight after the start or a cut is 1/2, falling to
          // 1/100.
          weight = 1.0f / float(bwe->update_count);
        } else {
          weight = 0.01f;
        }
        // Limits the pull of one odd gap: for 30 ms frames the value stays within 320 to 880
        // stamps.
        arrival_delta = std::min(arrival_delta, 400.0f + 16.0f * ff);
        arrival_delta = std::max(arrival_delta, 16.0f * ff - 160.0f);
        const float bits = 8.0f * (bytes + 35.0f);
        // 120 bytes make 1240 bits with headers; over 480 stamps that is 1240 * 16000 / 480 =
        // 41333 bit/s. The max on the inverse is a cap on the rate.
        const float sample_inverse =
            std::max(arrival_delta / (16000.0f * bits), 1.0f / (bwe->header_rate + kMaxBandwidth));
        bwe->last_reduction_time = arrival_time + 48000;
        bwe->last_update_time = arrival_time;
        bwe->packets_since_update = 0;
        bwe->receive_bandwidth_inverse =
            (1.0f - weight) * bwe->receive_bandwidth_inverse + weight * sample_inverse;
        // Actual gap minus the time these bits would need at the average rate, in ms.
        const float jitter = arrival_delta * 1000.0f / 16000.0f -
                             bits * 1000.0f / bwe->receive_bandwidth_average;
        bwe->receive_jitter =
            std::min(weight * std::fabs(jitter) + (1.0f - weight) * bwe->receive_jitter, 10.0f);
        bwe->short_term_abs_jitter =
            0.95f * bwe->short_term_abs_jitter + 0.05f * std::fabs(jitter);
        bwe->short_term_jitter = 0.95f * bwe->short_term_jitter + 0.05f * jitter;
      }
    }
  }

  // The bounds swap on inversion: the highest rate gives the smallest inverse.
  bwe->receive_bandwidth_inverse =
      std::clamp(bwe->receive_bandwidth_inverse, 1.0f / (bwe->header_rate + kMaxBandwidth),
                 1.0f / (bwe->header_rate + kMinBandwidth));
  bwe->previous_packet_rate = packet_rate;
  bwe->previous_frame_length_ms = f;
  bwe->receive_max_delay = 3.0f * bwe->receive_jitter;
  bwe->previous_sequence_number = sequence_number;
  bwe->previous_arrival_time = arrival_time;
  bwe->previous_send_time = send_time;
  bwe->receive_bandwidth = int(1.0f / bwe->receive_bandwidth_inverse - bwe->header_rate);

  if (immediate) {
    // A cut must rewrite the averages and the inverse too, or the next packet would bring the old
    // rate back. A factor of 0.7 takes 20000 to 14000.
    bwe->receive_bandwidth =
        std::max(int(float(bwe->receive_bandwidth) * immediate_factor), int(kMinBandwidth));
    bwe->update_count = 1;
    bwe->late_packet_count = 0;
    bwe->receive_bandwidth_average = float(bwe->receive_bandwidth) + bwe->header_rate;
    bwe->receive_bandwidth_average_quantised = float(bwe->receive_bandwidth);
    bwe->short_term_jitter = 0.0f;
    bwe->receive_bandwidth_inverse = 1.0f / (float(bwe->receive_bandwidth) + bwe->header_rate);
    bwe->accumulated_lateness = 0.0f;
  }
  return 0;
}

int MorvaIsac_GetDownlinkBandwidth(const IsacBandwidthEstimator* bwe) {
  // No jitter ratio while the absolute jitter is 0: it would divide by 0
  // and carry a NaN into the bandwidth.
  const float x = bwe->short_term_abs_jitter != 0.0f
                      ? bwe->short_term_jitter / bwe->short_term_abs_jitter
                      : 0.0f;
  // Both jitter averages use the same weights, so x stays within -1 to 1 and the factor within 1.3
  // to 0.7: steadily late packets lower the result, early ones raise it. At x = 0.5 it is 0.90625.
  const float scaled = float(bwe->receive_bandwidth) * (1.0f - 0.15f * x - 0.15f * x * x * x);
  // Written as a negation so that a NaN also ends at the minimum.
  if (!(scaled >= kMinBandwidth)) return int(kMinBandwidth);
  if (scaled > kMaxBandwidth) return int(kMaxBandwidth);
  return int(scaled);
}

// Each call steps the averages as the far end will on receiving the index, so call it once per
// index sent.
int MorvaIsac_GetDownlinkBwJitIndex(IsacBandwidthEstimator* bwe, int16_t* bandwidth_index,
                                    int16_t* jitter_flag, int decoder_rate_khz) {
  const int delay = std::clamp(int(bwe->receive_max_delay), 5, 25);
  const double q = double(kSmoothOld) * double(bwe->receive_max_delay_average_quantised);
  const double high = 25.0 * double(kSmoothNew);
  const double low = 5.0 * double(kSmoothNew);
  // Picks whichever of 5 and 25 ms brings the average nearer to delay. From 10 with a delay of 15
  // the choices are 9.5 and 11.5, so the flag is 1.
  if (q + high - delay > delay - q - low) {
    *jitter_flag = 0;
    bwe->receive_max_delay_average_quantised = float(q + low);
  } else {
    *jitter_flag = 1;
    bwe->receive_max_delay_average_quantised = float(q + high);
  }

  const float bandwidth = float(MorvaIsac_GetDownlinkBandwidth(bwe));
  const bool wide = decoder_rate_khz != 32;
  const float* table = wide ? kIsacBandwidthTable16 : kIsacBandwidthTable32;
  int lo = 0;
  int hi = wide ? 11 : 23;
  // Ends with lo and hi adjacent around the bandwidth; above the 16 kHz table's 32000 they are its
  // last two entries.
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    if (table[mid] < bandwidth) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Compares the averages that would result, not the entries. At 16 kHz, with an average of 20000
  // and a bandwidth of 26000, entry 28789.0 wins over the closer 25900.3, as it moves the average
  // further towards the target.
  const float a = kSmoothOld * bwe->receive_bandwidth_average_quantised - bandwidth;
  const int index = std::fabs(a + kSmoothNew * table[lo]) < std::fabs(a + kSmoothNew * table[hi])
                        ? lo
                        : hi;
  bwe->receive_bandwidth_average_quantised =
      kSmoothNew * table[index] + kSmoothOld * bwe->receive_bandwidth_average_quantised;
  *bandwidth_index = int16_t(wide ? index + 12 * *jitter_flag : index);
  bwe->receive_bandwidth_average =
      kSmoothOld * bwe->receive_bandwidth_average + kSmoothNew * (bandwidth + bwe->header_rate);
  return 0;
}

int MorvaIsac_UpdateUplinkBwImpl(IsacBandwidthEstimator* bwe, int16_t index,
                                 int encoder_rate_khz) {
  if (index < 0 || index > 23) return -kIsacRangeErrorBw;
  if (encoder_rate_khz == 32) {
    bwe->send_bandwidth_average =
        kSmoothOld * bwe->send_bandwidth_average + kSmoothNew * kIsacBandwidthTable32[index];
    return 0;
  }
  // At 16 kHz the jitter flag travels as an offset of 12. Index 22 means entry 10 and a long
  // delay: the averages go from 20000 to about 20879 and from 10 to 11.5.
  if (index > 11) {
    bwe->send_max_delay_average = kSmoothOld * bwe->send_max_delay_average + 2.5f;
    index -= 12;
  } else {
    bwe->send_max_delay_average = kSmoothOld * bwe->send_max_delay_average + 0.5f;
  }
  bwe->send_bandwidth_average =
      kSmoothOld * bwe->send_bandwidth_average + kSmoothNew * kIsacBandwidthTable16[index];
  return 0;
}

// The counterpart for 32 kHz, where the bandwidth index has no room for the flag. Any value above
// 0 counts as a long delay.
int MorvaIsac_UpdateUplinkJitter(IsacBandwidthEstimator* bwe, int32_t jitter) {
  if (jitter < 0 || jitter > 23) return -kIsacRangeErrorBw;
  bwe->send_max_delay_average =
      kSmoothOld * bwe->send_max_delay_average + (jitter > 0 ? 2.5f : 0.5f);
  return 0;
}

// Limits the returned value alone; the stored average is left as it is.
void MorvaIsac_GetUplinkBandwidth(const IsacBandwidthEstimator* bwe, int32_t* bandwidth) {
  const float b = bwe->send_bandwidth_average;
  if (b < kMinBandwidth) {
    *bandwidth = int32_t(kMinBandwidth);
  } else if (b > kMaxBandwidth) {
    *bandwidth = int32_t(kMaxBandwidth);
  } else {
    *bandwidth = int32_t(b);
  }
}

int32_t MorvaIsac_GetUplinkMaxDelay(const IsacBandwidthEstimator* bwe) {
  return std::clamp(int32_t(bwe->send_max_delay_average), int32_t(5), int32_t(25));
}
