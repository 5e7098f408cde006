// The two noise sources that keep silence from sounding dead: the
// background-noise model the jitter buffer learns from the played audio
// whenever it looks like noise (the concealment adds it underneath and plays
// it alone once speech has faded), and RFC 3389 comfort noise played from
// the sender's silence descriptors by the comfort-noise decoder.
#ifndef MORVA_AUDIO_CODING_JITBUF_BACKGROUND_NOISE_H_
#define MORVA_AUDIO_CODING_JITBUF_BACKGROUND_NOISE_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

// Learns from the last 256 samples of the history: a block quieter than the
// running threshold (or one the post-decode VAD calls no speech) whose
// all-pole model predicts it no better than 13 dB becomes the model; a
// louder one raises the threshold slowly. Nothing while the VAD hears
// speech.
void MorvaJitBuf_BGNUpdate(MorvaJitBuf_DspInst* inst);

// |length| samples of comfort noise into |out| from the comfort-noise
// decoder; after another mode the first overlap samples of new noise are
// cross-faded into the end of the history. 0, -1000 for a frequency other
// than 8000, 16000 or 32000, or minus the decoder's error code (the output
// is then silence). Without a comfort-noise decoder the noise is silence.
int MorvaJitBuf_Cng(MorvaJitBuf_DspInst* inst, int16_t* out, int length);

#endif  // MORVA_AUDIO_CODING_JITBUF_BACKGROUND_NOISE_H_
