// Normal playout and merge: decoded speech to the output. After
// concealment or comfort noise, normal playout fades the new speech in from
// the level it is concealed at and cross-fades its first millisecond with
// the concealment that would have followed; merge, for a packet that comes
// late after concealment, aligns the new speech with the concealment at the
// best-matching point and cross-fades the two there.
#ifndef MORVA_AUDIO_CODING_JITBUF_NORMAL_H_
#define MORVA_AUDIO_CODING_JITBUF_NORMAL_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

// |length| decoded samples through into |out| (the same length): the
// result is the length, 0 for none, -1 for a negative length. Mode 0.
int MorvaJitBuf_Normal(MorvaJitBuf_DspInst* inst, int16_t* decoded, int length, int16_t* out,
                       int* out_length);

// Joins |length| decoded samples to the concealment: the unplayed history
// and a concealment block, aligned with them and cross-faded. The unplayed
// history is rewritten in place; |out| gets what follows it (up to
// kJitBufProcessedRoom samples). Mode 2. 0, -1007 without the pair's
// block, or the concealment's failure.
int MorvaJitBuf_Merge(MorvaJitBuf_DspInst* inst, int16_t* decoded, int length, int16_t* out,
                      int* out_length);

#endif  // MORVA_AUDIO_CODING_JITBUF_NORMAL_H_
