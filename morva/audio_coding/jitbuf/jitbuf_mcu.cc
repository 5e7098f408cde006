/*
 * Sets up the controller half at three depths. MorvaJitBuf_McuReset forgets everything down to the
 * codec database and packet memory, MorvaJitBuf_McuInit starts a new stream but keeps those two,
 * and MorvaJitBuf_McuSetFs changes the rate while the stream goes on. The last two derive the call
 * size from the stored call length, so a reset or MorvaJitBuf_McuAddressInit has to come before
 * them.
 */
#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

void MorvaJitBuf_McuReset(MorvaJitBuf_McuInst* mcu) {
  mcu->answer = nullptr;
  mcu->report = nullptr;
  mcu->stereo = 0;
  mcu->lost_samples = 0;
  MorvaJitBuf_DbReset(&mcu->codec_db);
  // Only the reference is dropped; nothing is freed here, so the memory stays with whoever
  // supplied it.
  mcu->packet_buffer = MorvaJitBuf_PacketBuf();  // no memory, no slots
  mcu->split = MorvaJitBuf_SplitInfo();
  mcu->playout = MorvaJitBuf_PlayoutStats();
  MorvaJitBuf_DtmfDecoderInit(&mcu->dtmf, 8000, 560);
  mcu->expand_counter = 0;
  mcu->current_codec = -1;
  mcu->current_payload = -1;
  mcu->ms_per_call = 10;
  mcu->samples_per_call = 80;
  mcu->fs = 8000;
  mcu->stream_start = 1;
  mcu->stats_timer = 0;
  MorvaJitBuf_ResetWaitingTimes(&mcu->waiting_times);
  mcu->scaling_active = 0;
  mcu->scaling_mode = 0;
  mcu->last_arrival = 0;
  mcu->outage_arrival = 0;
  mcu->outage_burst = 0;
  mcu->played_since_arrival = 0;
  MorvaJitBuf_ResetAutomode(&mcu->playout.estimator, 0);
}

int MorvaJitBuf_McuSetFs(MorvaJitBuf_McuInst* mcu, int frequency) {
  int extension;
  switch (frequency) {
    case 8000:
      // The extension is 70 ms at the three rates: 560 / 8, 1120 / 16 and 2240 / 32.
      extension = 560;
      break;
    case 16000:
      extension = 1120;
      break;
    case 32000:
      extension = 2240;
      break;
    default:
      // Returns before a field is touched, so the old rate stays in force.
      return -kJitBufCodecDbUnsupportedFs;
  }
  MorvaJitBuf_DtmfDecoderInit(&mcu->dtmf, frequency, extension);
  // Arrivals count samples of the output rate: the ones kept move to the new
  // rate, or the next packet's arrival would look like an outage's gap.
  mcu->last_arrival = static_cast<uint32_t>(uint64_t{mcu->last_arrival} * frequency / mcu->fs);
  // The product needs 64 bits: going from 8000 to 16000 Hz, 800000 becomes 1600000 by way of 12.8
  // billion.
  mcu->outage_arrival = static_cast<uint32_t>(uint64_t{mcu->outage_arrival} * frequency / mcu->fs);
  mcu->played_since_arrival =
      static_cast<uint32_t>(uint64_t{mcu->played_since_arrival} * frequency / mcu->fs);
  // Stored only now, because the three conversions above divide by the old rate, which must not be
  // zero.
  mcu->fs = static_cast<uint16_t>(frequency);
  mcu->samples_per_call = static_cast<int16_t>(mcu->ms_per_call * (frequency / 1000));
  return 0;
}

int MorvaJitBuf_McuInit(MorvaJitBuf_McuInst* mcu, int frequency) {
  MorvaJitBuf_ResetArrivalCounters(&mcu->playout.estimator);
  MorvaJitBuf_PacketBufferFlush(&mcu->packet_buffer);
  mcu->current_codec = -1;
  mcu->current_payload = -1;
  mcu->stream_start = 1;
  mcu->lost_samples = 0;
  mcu->playout.estimator.extra_delay_ms = 0;
  mcu->expand_counter = 0;
  mcu->outage_burst = 0;
  const int events = MorvaJitBuf_DtmfDecoderInit(&mcu->dtmf, frequency, 560);
  // The old rate and call size remain on this path, but the packets are already flushed and the
  // decoder forgotten.
  if (events != 0) return events;
  mcu->fs = static_cast<uint16_t>(frequency);
  mcu->samples_per_call = static_cast<int16_t>(mcu->ms_per_call * (frequency / 1000));
  MorvaJitBuf_RTCPInit(&mcu->rtcp, 0);
  mcu->playout = MorvaJitBuf_PlayoutStats();
  // Has to follow the assignment above, which wipes the estimator along with the playout
  // statistics.
  MorvaJitBuf_ResetAutomode(&mcu->playout.estimator, mcu->packet_buffer.slots);
  return 0;
}

void MorvaJitBuf_McuAddressInit(MorvaJitBuf_McuInst* mcu, MorvaJitBuf_Answer* answer,
                                const MorvaJitBuf_Report* report, void* main_inst) {
  mcu->answer = answer;
  mcu->report = report;
  mcu->main_inst = main_inst;
  mcu->ms_per_call = 10;
  if (answer != nullptr) answer->instruction = kJitBufOpExpand;
}
