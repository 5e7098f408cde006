/*
 * Turns the counters of both halves into one network report and keeps the store of packet waiting
 * times. Sample counts are set against the samples played in the period, and reading a report
 * clears the counters it used, so the next one covers only the time since. Waiting times are
 * likewise cleared by being read.
 */
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"

#include <algorithm>

#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"

// Q14 share of the period, rounded down: 80 samples of 8000 give 80 * 16384 / 8000 = 163, about
// 1%. A positive count with a zero period returns 16384 before the division is reached.
uint16_t MorvaJitBuf_RateQ14(int64_t count, uint32_t period) {
  if (count <= 0) return 0;
  if (count >= period) return 16384;
  return static_cast<uint16_t>((count << 14) / period);
}

int MorvaJitBuf_McuGetNetworkStatistics(MorvaJitBuf_McuInst* mcu, MorvaJitBuf_DspStats* dsp,
                                        int32_t unplayed_samples,
                                        MorvaJitBuf_NetworkStatistics* out) {
  const uint32_t fs = mcu->fs;
  const MorvaJitBuf_DelayEstimator& estimator = mcu->playout.estimator;
  *out = MorvaJitBuf_NetworkStatistics();
  if (fs != 0) {
    const uint64_t buffered = static_cast<uint32_t>(MorvaJitBuf_PacketBufferGetSize(&mcu->packet_buffer));
    // A negative count is taken as nothing left to play.
    const uint64_t unplayed = static_cast<uint32_t>(std::max(unplayed_samples, 0));
    // The two parts round down separately: at 16000 Hz, 1600 buffered and 330 unplayed samples
    // give 100 + 20 = 120 ms. Larger sums stop at 65535 instead of wrapping.
    out->current_buffer_size_ms =
        static_cast<uint16_t>(std::min<uint64_t>(buffered * 1000 / fs + unplayed * 1000 / fs, UINT16_MAX));
  }
  if (fs != 0 && fs < 32768) {
    // The level is in 256ths of a packet and its fraction is dropped: 640 gives 2 packets, which
    // at 320 samples and 16000 Hz make 2 * 20 = 40 ms.
    int64_t preferred =
        int64_t{estimator.optimal_level / 256} * (estimator.packet_length / static_cast<int>(fs / 1000));
    if (estimator.extra_delay_ms > 0) preferred += estimator.extra_delay_ms;
    out->preferred_buffer_size_ms = static_cast<uint16_t>(std::clamp<int64_t>(preferred, 0, UINT16_MAX));
  }
  out->jitter_peaks_found = static_cast<uint16_t>(estimator.peak_found);
  const uint32_t period = mcu->stats_timer;
  out->packet_loss_rate = MorvaJitBuf_RateQ14(mcu->lost_samples, period);
  // Discards are counted in packets, so the packet size converts them to samples like the period.
  out->discard_rate =
      MorvaJitBuf_RateQ14(int64_t{mcu->packet_buffer.discarded} * mcu->packet_buffer.packet_size, period);
  out->expand_rate = MorvaJitBuf_RateQ14(dsp->expand_samples, period);
  out->preemptive_rate = MorvaJitBuf_RateQ14(dsp->preemptive_samples, period);
  out->accelerate_rate = MorvaJitBuf_RateQ14(dsp->accelerate_samples, period);
  out->clock_drift_ppm = MorvaJitBuf_AverageIAT(&estimator);
  // Must come after the rates and the drift are taken, since it zeroes their counters and the
  // period.
  MorvaJitBuf_ResetMcuStats(mcu);
  MorvaJitBuf_ClearDspStatistics(dsp);
  return 0;
}

int MorvaJitBuf_McuGetRawFrameWaitingTimes(MorvaJitBuf_McuInst* mcu, int max, int32_t* out) {
  const int count = std::max(0, std::min<int>(max, mcu->waiting_times.length));
  for (int i = 0; i < count; ++i) out[i] = mcu->waiting_times.times[i] * mcu->ms_per_call;
  // Clears the whole store, so entries beyond a smaller max are lost; a max of zero or less
  // returns 0 and clears it too.
  MorvaJitBuf_ResetWaitingTimes(&mcu->waiting_times);
  return count;
}

// A ring: once full, the new time overwrites the oldest, and index 0 is then no longer necessarily
// the earliest.
void MorvaJitBuf_StoreWaitingTime(MorvaJitBuf_WaitingTimes* store, int32_t calls) {
  store->times[store->next] = calls;
  store->next = (store->next + 1) % kJitBufWaitingTimes;
  if (store->length < kJitBufWaitingTimes) ++store->length;
}

void MorvaJitBuf_ResetWaitingTimes(MorvaJitBuf_WaitingTimes* store) {
  *store = MorvaJitBuf_WaitingTimes();
}

void MorvaJitBuf_ResetMcuStats(MorvaJitBuf_McuInst* mcu) {
  mcu->stats_timer = 0;
  mcu->lost_samples = 0;
  // Lives in the packet buffer but is cleared here, so that it spans the same period as the timer.
  mcu->packet_buffer.discarded = 0;
}

void MorvaJitBuf_ClearDspStatistics(MorvaJitBuf_DspStats* dsp) {
  dsp->expand_samples = 0;
  dsp->preemptive_samples = 0;
  dsp->accelerate_samples = 0;
}

// Separate from the counters above, so a network report leaves these two running.
void MorvaJitBuf_ClearExpandStatistics(MorvaJitBuf_DspStats* dsp) {
  dsp->expanded_speech_samples = 0;
  dsp->expanded_noise_samples = 0;
}
