// The playout controller's half of a jitter-buffer instance: packet input,
// packet buffer, codec database, delay estimator, telephone events and the
// decision of what to play every 10 ms. The whole instance places this
// record beside the signal-processing half in caller memory; it is plain
// data, made ready by MorvaJitBuf_McuReset and MorvaJitBuf_McuInit.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_MCU_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_MCU_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_coding/jitbuf/delay_estimator.h"
#include "morva/audio_coding/jitbuf/dtmf_buffer.h"
#include "morva/audio_coding/jitbuf/jitbuf_exchange.h"
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"
#include "morva/audio_coding/jitbuf/packet_buffer.h"
#include "morva/audio_coding/jitbuf/rtcp_stats.h"

// The controller's view of playout, with the delay estimator.
struct MorvaJitBuf_PlayoutStats {
  uint16_t cng_state;  // 0 none, 1 RFC 3389 comfort noise playing, 2 the codec's own
  int16_t no_expand;
  int32_t generated_samples;  // played by expand or comfort noise since a packet was taken
  MorvaJitBuf_DelayEstimator estimator;
};

struct MorvaJitBuf_McuInst {
  int16_t current_codec;    // decoder type, -1 = none
  int16_t current_payload;  // payload type, -1 = none
  uint32_t last_timestamp;  // handed to playout
  int16_t ms_per_call;
  int16_t samples_per_call;
  uint16_t fs;
  uint32_t ssrc;
  int16_t restart;       // restart playout at the next call
  int16_t stream_start;  // the next packet starts a new stream
  MorvaJitBuf_Answer* answer;
  const MorvaJitBuf_Report* report;
  void* main_inst;  // the whole instance, for its integrity check
  MorvaJitBuf_CodecDb codec_db;
  MorvaJitBuf_SplitInfo split;  // of the current decoder
  MorvaJitBuf_RtcpStats rtcp;
  MorvaJitBuf_PacketBuf packet_buffer;
  MorvaJitBuf_PlayoutStats playout;
  MorvaJitBuf_DtmfBuffer dtmf;
  int32_t expand_counter;  // consecutive expand decisions
  int32_t avt_playout;
  int32_t playout_mode;
  uint32_t stats_timer;  // samples played in this period
  int32_t lost_samples;
  MorvaJitBuf_WaitingTimes waiting_times;
  // Time-stamp scaling for decoders whose sample clock runs at twice the RTP
  // clock (mode 1).
  uint32_t external_timestamp;
  uint32_t internal_timestamp;
  int32_t scaling_active;
  int32_t scaling_mode;
  int32_t stereo;  // the signal half runs as master or slave
  // Arrivals (in samples of the receive clock): the last packet's, and the
  // first after an arrival gap above kJitBufLongestPeakMs while
  // |outage_burst| (the packets arriving soon after it are the backlog of the
  // time the sender, the path or this side stood still).
  uint32_t last_arrival;
  uint32_t outage_arrival;
  int16_t outage_burst;  // 0, kJitBufOutage or kJitBufHeldUp
  // Samples the playout calls asked for since the last arrival: an arrival
  // gap far longer tells that this side stood still (kJitBufHeldUpMs).
  uint32_t played_since_arrival;
};

// What the packets arriving after an arrival gap are the backlog of: an
// outage (the gap alone is too long for a delay peak), or a time in which
// this side stood still (playout stood still in the gap too).
constexpr int16_t kJitBufOutage = 1;
constexpr int16_t kJitBufHeldUp = 2;

// Clears the controller (addresses, codec database, packet buffer memory and
// slots, split rule, playout statistics, events at 8 kHz, counters) for
// 10 ms calls at 8 kHz and a new stream; the estimator as for slot count 0.
void MorvaJitBuf_McuReset(MorvaJitBuf_McuInst* mcu);

// 8000, 16000 or 32000 Hz with the matching event extension and call size;
// -5009 for another frequency.
int MorvaJitBuf_McuSetFs(MorvaJitBuf_McuInst* mcu, int frequency);

// The controller's share of initialising an instance at |frequency|: late
// counters cleared, packet buffer flushed, no decoder, a new stream, no
// extra delay, events for the frequency, statistics and estimator reset
// for the packet buffer's slots. 0, or -6001 for an unsupported frequency.
int MorvaJitBuf_McuInit(MorvaJitBuf_McuInst* mcu, int frequency);

// Points the controller at the shared buffer's answer and report (either
// may be null) and at the whole instance; 10 ms calls. A given answer starts
// with an expand instruction.
void MorvaJitBuf_McuAddressInit(MorvaJitBuf_McuInst* mcu, MorvaJitBuf_Answer* answer,
                                const MorvaJitBuf_Report* report, void* main_inst);

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_MCU_H_
