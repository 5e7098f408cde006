// What a jitter-buffer instance counts over a measurement period and the
// rates it reports on request: how full the buffer is and should be, and how
// much was lost, discarded, concealed, stretched or shortened; and how long
// packets waited.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_STATISTICS_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_STATISTICS_H_

#include <cstdint>

struct MorvaJitBuf_McuInst;

// Rates are Q14 fractions (16384 = all).
struct MorvaJitBuf_NetworkStatistics {
  uint16_t current_buffer_size_ms;
  uint16_t preferred_buffer_size_ms;
  uint16_t jitter_peaks_found;
  uint16_t packet_loss_rate;
  uint16_t discard_rate;
  uint16_t expand_rate;
  uint16_t preemptive_rate;
  uint16_t accelerate_rate;
  int32_t clock_drift_ppm;
};

// The signal half's counters, in samples.
struct MorvaJitBuf_DspStats {
  int32_t expand_samples;
  int32_t preemptive_samples;
  int32_t accelerate_samples;
  int32_t expanded_speech_samples;  // kept, not reported
  int32_t expanded_noise_samples;   // kept, not reported
};

constexpr int kJitBufWaitingTimes = 100;

// The waiting times of the last packets taken, in controller calls (a ring).
struct MorvaJitBuf_WaitingTimes {
  int32_t times[kJitBufWaitingTimes];
  int32_t next;
  int32_t length;
};

// Fills |out| from the controller, the signal half's counters and the
// samples between the signal half's play and end positions, then starts a
// new period (MorvaJitBuf_ResetMcuStats, MorvaJitBuf_ClearDspStatistics).
// Always 0.
int MorvaJitBuf_McuGetNetworkStatistics(MorvaJitBuf_McuInst* mcu, MorvaJitBuf_DspStats* dsp,
                                        int32_t unplayed_samples,
                                        MorvaJitBuf_NetworkStatistics* out);

// Copies the first min(max, stored) waiting times in store order, in ms,
// into |out|, clears the store and returns the count.
int MorvaJitBuf_McuGetRawFrameWaitingTimes(MorvaJitBuf_McuInst* mcu, int max, int32_t* out);

void MorvaJitBuf_StoreWaitingTime(MorvaJitBuf_WaitingTimes* store, int32_t calls);
void MorvaJitBuf_ResetWaitingTimes(MorvaJitBuf_WaitingTimes* store);

// The controller's period: statistics timer, lost samples and discarded
// packets back to 0.
void MorvaJitBuf_ResetMcuStats(MorvaJitBuf_McuInst* mcu);
// Expand, preemptive-expand and accelerate samples back to 0.
void MorvaJitBuf_ClearDspStatistics(MorvaJitBuf_DspStats* dsp);
// Expanded-speech and expanded-noise samples back to 0.
void MorvaJitBuf_ClearExpandStatistics(MorvaJitBuf_DspStats* dsp);

// |count| as a Q14 fraction of |period|: 0 for a count <= 0, 16384 when it
// reaches the period.
uint16_t MorvaJitBuf_RateQ14(int64_t count, uint32_t period);

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_STATISTICS_H_
