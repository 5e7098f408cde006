// The dual-tone generator that plays telephone events: two recursive
// oscillators per event, the low tone 3 dB below the high one, scaled to
// the event's volume (0 to 36 dB below full level).
#ifndef MORVA_AUDIO_CODING_JITBUF_DTMF_TONE_GENERATOR_H_
#define MORVA_AUDIO_CODING_JITBUF_DTMF_TONE_GENERATOR_H_

#include <cstdint>

// Set |reset| to start a new tone; a cleared record starts one too.
struct MorvaJitBuf_DtmfGenerator {
  int16_t reset;  // 1: start the oscillators afresh
  int16_t low[2];   // the low oscillator's last two values
  int16_t high[2];  // the high oscillator's last two values
};

// Writes |length| samples of event |event| (0-15) at |volume| (0-36) and
// |frequency| (8000, 16000 or 32000); a length of -1 means 10 ms. Returns
// the samples written, -6001 for an event above 15, a volume above 36 or a
// length below -1, or -6003 for another frequency.
int MorvaJitBuf_DTMFGenerate(MorvaJitBuf_DtmfGenerator* generator, int event, int volume,
                             int16_t* out, int frequency, int length);

#endif  // MORVA_AUDIO_CODING_JITBUF_DTMF_TONE_GENERATOR_H_
