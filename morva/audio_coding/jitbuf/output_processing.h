// Output processing: one call's worth (10 ms) of audio from an instance.
// The signal half reports its state to the playout controller, takes its
// answer (an operation, maybe a new decoder, a telephone event, payloads),
// decodes the payloads, runs the operation, appends the result to the
// history and hands out the next 10 ms from the play position; it also
// classifies the decoded audio with the post-decode VAD, follows the master
// in a stereo pair and keeps the time stamp of the audio being played.
#ifndef MORVA_AUDIO_CODING_JITBUF_OUTPUT_PROCESSING_H_
#define MORVA_AUDIO_CODING_JITBUF_OUTPUT_PROCESSING_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

// One call into |out| (room for 10 ms at 32 kHz); |*length| is always the
// samples per call. The half's main_inst must be the whole instance and its
// ms_info a pair's block (role none for mono). 0, or a negative code: the
// controller's failures, -1001 for an unknown operation, -1005 when a
// decoder changed the instance, -2003 for an underrun and -2004 for more
// than 1920 decoded samples (each with silence and mode 16), or a decoder's,
// the comfort noise's, the tone's or a time stretch's failure (with the
// call's audio all the same).
int MorvaJitBuf_RecOutInternal(MorvaJitBuf_DspInst* inst, int16_t* out, int16_t* length);

#endif  // MORVA_AUDIO_CODING_JITBUF_OUTPUT_PROCESSING_H_
