// Bandwidth estimation of the sub-band codec, both halves: from the packets
// arriving here, an estimate of the downlink bandwidth and delay jitter,
// quantised into the index and flag that our next packet carries; from the
// indices that the far end sends, the smoothed uplink bottleneck and delay.
//
// Time stamps are in 1/16000 s; rates in bits per second.
#ifndef MORVA_AUDIO_CODECS_ISAC_BANDWIDTHESTIMATOR_H_
#define MORVA_AUDIO_CODECS_ISAC_BANDWIDTHESTIMATOR_H_

#include <cstdint>

#include "morva/audio_codecs/isac/bitstream.h"

struct IsacBandwidthEstimator {
  int previous_frame_length_ms;
  int previous_sequence_number;
  uint32_t previous_send_time;
  uint32_t previous_arrival_time;
  float previous_packet_rate;
  uint32_t last_update_time;
  uint32_t last_reduction_time;
  int update_count;
  int receive_bandwidth;
  float receive_bandwidth_inverse;
  float receive_bandwidth_average;
  float receive_bandwidth_average_quantised;
  float receive_jitter;
  float short_term_jitter;
  float short_term_abs_jitter;
  float receive_max_delay;
  float receive_max_delay_average_quantised;
  float header_rate;
  float send_bandwidth_average;
  float send_max_delay_average;
  int packets_since_update;
  int wait_period;
  uint16_t late_packet_count;
  float accumulated_lateness;
  int16_t late_wait_count;
  uint32_t last_raw_send_time;
  uint32_t last_raw_arrival_time;
};

extern const float kIsacBandwidthTable16[12];
extern const float kIsacBandwidthTable32[24];

// Rates are 16 or 32 (kHz).
int MorvaIsac_InitBandwidthEstimator(IsacBandwidthEstimator* bwe, int encoder_rate_khz,
                                     int decoder_rate_khz);
// stream holds the start of a received payload. 0 or a negative error.
int MorvaIsac_EstimateBandwidth(IsacBandwidthEstimator* bwe, IsacBitstream* stream,
                                int32_t packet_bytes, uint16_t sequence_number,
                                uint32_t send_time, uint32_t arrival_time,
                                int encoder_rate_khz, int decoder_rate_khz);
int MorvaIsac_UpdateBandwidthEstimator(IsacBandwidthEstimator* bwe, uint16_t sequence_number,
                                       int frame_length_ms, uint32_t send_time,
                                       uint32_t arrival_time, int32_t packet_bytes);
// 10000..56000.
int MorvaIsac_GetDownlinkBandwidth(const IsacBandwidthEstimator* bwe);
int MorvaIsac_GetDownlinkBwJitIndex(IsacBandwidthEstimator* bwe, int16_t* bandwidth_index,
                                    int16_t* jitter_flag, int decoder_rate_khz);
// 0, or -6240 (nothing changed) for an index above 23.
int MorvaIsac_UpdateUplinkBwImpl(IsacBandwidthEstimator* bwe, int16_t index,
                                 int encoder_rate_khz);
int MorvaIsac_UpdateUplinkJitter(IsacBandwidthEstimator* bwe, int32_t jitter);
void MorvaIsac_GetUplinkBandwidth(const IsacBandwidthEstimator* bwe, int32_t* bandwidth);
// 5..25 ms.
int32_t MorvaIsac_GetUplinkMaxDelay(const IsacBandwidthEstimator* bwe);

#endif  // MORVA_AUDIO_CODECS_ISAC_BANDWIDTHESTIMATOR_H_
