// Accelerate and preemptive expand: 30 ms of speech shortened or lengthened
// by one pitch period where that is inaudible, when the buffer holds more
// or less than its target. The period comes from a 4 kHz version of the
// signal; a periodic enough (or quiet enough) signal is cross-faded over one
// period. In a stereo pair only the master analyses; the slave applies the
// master's period.
#ifndef MORVA_AUDIO_CODING_JITBUF_TIME_STRETCH_H_
#define MORVA_AUDIO_CODING_JITBUF_TIME_STRETCH_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

// |length| samples (at least 239 m) into |out|, one period shorter: mode 3,
// or 6 for a quiet signal. A signal not periodic enough is left as it is
// (mode 4, result 0). -1000 (mode 4, output = input) for a short input,
// -1007 without the pair's block.
int MorvaJitBuf_Accelerate(MorvaJitBuf_DspInst* inst, const int16_t* in, int length, int16_t* out,
                           int* out_length);

// The same one period longer (modes 10, 12; 11 when left as it is): the
// first |already_played| samples have been heard, so the period is added
// after them. -1000 (mode 11) for a short input or nothing unheard to
// stretch.
int MorvaJitBuf_PreEmptiveExpand(MorvaJitBuf_DspInst* inst, const int16_t* in, int length,
                                 int already_played, int16_t* out, int* out_length);

#endif  // MORVA_AUDIO_CODING_JITBUF_TIME_STRETCH_H_
