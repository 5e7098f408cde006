/*
 * Each packet updates the counters and the running jitter in place, so the init must come first to
 * zero them and set the starting sequence number.
 */
#include "morva/audio_coding/jitbuf/rtcp_stats.h"

void MorvaJitBuf_RTCPInit(MorvaJitBuf_RtcpStats* stats, uint16_t sequence) {
  *stats = MorvaJitBuf_RtcpStats();
  stats->base_sequence = sequence;
  stats->max_sequence = sequence;
  stats->first = 1;
}

void MorvaJitBuf_RTCPUpdate(MorvaJitBuf_RtcpStats* stats, uint16_t sequence,
                            uint32_t rtp_timestamp, uint32_t arrival) {
  if (stats->received < UINT32_MAX) ++stats->received;
  // The signed 16-bit difference survives a wrap: 2 after 65535 gives 3, so the maximum moves and
  // cycles rises. A late or duplicate packet leaves the maximum alone.
  if (static_cast<int16_t>(sequence - stats->max_sequence) > 0) {
    if (sequence < stats->max_sequence) ++stats->cycles;
    stats->max_sequence = sequence;
  }
  const uint32_t transit = arrival - rtp_timestamp;
  if (!stats->first) {
    const int32_t change = static_cast<int32_t>(transit - stats->last_transit);
    const int64_t magnitude = change < 0 ? -int64_t{change} : change;
    const int64_t jitter =
        int64_t{stats->jitter_q4} + (magnitude * 16 - int64_t{stats->jitter_q4} + 8) / 16;
    stats->jitter_q4 = static_cast<uint32_t>(jitter < 0 ? 0 : (jitter > UINT32_MAX ? UINT32_MAX : jitter));
  }
  stats->last_transit = transit;
  stats->first = 0;
}
