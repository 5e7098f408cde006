// RFC 3550 reception statistics of the received stream, updated for every
// packet: the highest sequence number with its wrap count, the packets
// received and the interarrival jitter. Nothing in this system reads them
// yet; they are kept as a receiver report would need them.
#ifndef MORVA_AUDIO_CODING_JITBUF_RTCP_STATS_H_
#define MORVA_AUDIO_CODING_JITBUF_RTCP_STATS_H_

#include <cstdint>

struct MorvaJitBuf_RtcpStats {
  uint16_t base_sequence;
  uint16_t max_sequence;
  uint32_t cycles;  // wraps of the sequence number
  uint32_t received;
  uint32_t jitter_q4;  // interarrival jitter in samples, Q4
  uint32_t last_transit;
  int16_t first;  // 1 until a packet has been counted
};

// Starts over at sequence number |sequence|.
void MorvaJitBuf_RTCPInit(MorvaJitBuf_RtcpStats* stats, uint16_t sequence);

// One received packet: jitter += (|D| x 16 - jitter + 8) / 16 with D the
// change of arrival time minus the change of RTP time stamp (skipped for the
// first packet).
void MorvaJitBuf_RTCPUpdate(MorvaJitBuf_RtcpStats* stats, uint16_t sequence,
                            uint32_t rtp_timestamp, uint32_t arrival);

#endif  // MORVA_AUDIO_CODING_JITBUF_RTCP_STATS_H_
