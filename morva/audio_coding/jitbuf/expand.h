// Loss concealment: audio for a call with nothing to decode. The first call
// of a loss analyses the end of the history (pitch period, how voiced it
// is, an all-pole model of its envelope, the residual's level); every call
// then emits one pitch period made of the last period repeated (cycling
// between three close lags) mixed with model-shaped noise, fading out over
// consecutive calls, with the learned background noise underneath. In a
// stereo pair the slave takes the master's lags.
#ifndef MORVA_AUDIO_CODING_JITBUF_EXPAND_H_
#define MORVA_AUDIO_CODING_JITBUF_EXPAND_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

// One block into |out| (up to kJitBufExpandNoise samples); |*length| is
// the number produced. With |noise_only| only background noise is made:
// |*length| samples on entry (at most 510; 0 or less means 15 ms). Mode 1.
// 0, or -1007 without the pair's block.
int MorvaJitBuf_Expand(MorvaJitBuf_DspInst* inst, int16_t* out, int16_t* length, int noise_only);

// Fills |length| samples with background noise alone; the total.
int MorvaJitBuf_GenerateBGN(MorvaJitBuf_DspInst* inst, int16_t* out, int length);

// The pitch correlation of the last 31 ms of the history at 4 kHz: |out|
// gets 54 values for the lags 10 to 63 (2.5 to 15.75 ms), scaled into 14
// bits.
void MorvaJitBuf_ExpandCorrelation(const MorvaJitBuf_DspInst* inst, int16_t* out);

#endif  // MORVA_AUDIO_CODING_JITBUF_EXPAND_H_
