// Small fixed-point routines of the jitter buffer's signal processing and of
// its comfort-noise decoding: frequency multiple, 4 kHz decimation, voiced and
// unvoiced mixing, fades, table noise, distortion search and peak picking
// with parabolic refinement. Q14: 16384 = 1.0.
#ifndef MORVA_AUDIO_CODING_JITBUF_DSP_HELPERS_H_
#define MORVA_AUDIO_CODING_JITBUF_DSP_HELPERS_H_

#include <cstdint>

// 256 normally distributed values (mean about -660, deviation about 8165)
// that the expand's noise is drawn from.
extern const int16_t kJitBufRandomTable[256];

// m: 2 for 16000, 4 for 32000, 6 for 48000, else 1.
int16_t MorvaJitBuf_CalcFsMult(int frequency);

// Decimates |in| (|length| samples at 8, 16 or 32 kHz) to |out_length|
// samples at 4 kHz: a 3-, 5- or 7-tap Q12 low-pass from in[taps - 1] on (the
// samples before are its history), factor 2, 4 or 8, with the filter delay
// (2, 3 or 4) compensated when asked. 0, or -1 for another frequency or
// input too short for |out_length|.
int MorvaJitBuf_DownSampleTo4kHz(const int16_t* in, int length, int frequency, int16_t* out,
                                 int out_length, int compensate_delay);

// out[i] = (voiced[i] w + unvoiced[i] (16384 - w) + 8192) >> 14 with w
// falling by |step| each sample from |*weight|; the final weight is
// written back.
void MorvaJitBuf_MixVoiceUnvoice(int16_t* out, const int16_t* voiced, const int16_t* unvoiced,
                                 int16_t* weight, int16_t step, int length);

// Fades |in| up into |out| from |*gain| (Q14) by |step| per sample (Q20),
// never above 16384; the final gain is written back.
void MorvaJitBuf_UnmuteSignal(const int16_t* in, int16_t* gain, int16_t* out, int16_t step,
                              int length);

// Fades |signal| down in place from 1.0 by |step| per sample (Q20), never
// below silence.
void MorvaJitBuf_MuteSignal(int16_t* signal, int16_t step, int length);

// Table noise: per sample the seed moves on by |increment| and the entry at
// its low 8 bits is taken.
void MorvaJitBuf_RandomVec(uint32_t* seed, int16_t* out, int length, int16_t increment);

// The lag in [min_lag, max_lag] whose |length| samples before |end| differ
// least (sum of absolute differences) from the same span one lag earlier;
// the first such lag on ties, with its distortion.
int16_t MorvaJitBuf_MinDistortion(const int16_t* end, int16_t min_lag, int16_t max_lag,
                                  int16_t length, int32_t* distortion);

// Refines a peak of a 4 kHz correlation: |values| points at the three values
// left of, at and right of it; the fitted parabola is evaluated on the grid
// of full-rate samples (halves of the 4 kHz spacing for m 1, quarters for
// m 2, eighths for m 4, twelfths otherwise) and its highest point there
// kept. In: |*position| the peak's 4 kHz index; out: its full-rate position
// (2 m index plus the grid offset) and |*value| the parabola there.
void MorvaJitBuf_ParabolicFit(const int16_t* values, int16_t fs_mult, int16_t* position,
                              int16_t* value);

// Finds |peaks| peaks of |values| (|length| values at 4 kHz) one after the
// other, the largest first, zeroing the values within 2 of each before the
// next search. Several peaks are searched among the first length - 1 values
// (each keeps a right neighbour), a single one among all. A peak is refined
// by MorvaJitBuf_ParabolicFit; one at position 0 keeps its value, one at the
// last value takes the mean of it and its left neighbour. Positions are at
// full rate. |values| is changed.
void MorvaJitBuf_PeakDetection(int16_t* values, int16_t length, int16_t peaks, int16_t fs_mult,
                               int16_t* positions, int16_t* peak_values);

// The floor of the square root of |value|.
uint32_t MorvaJitBuf_Sqrt64(uint64_t value);

// |value| (> 0) times 2^|*shift| for the even shift (negative for values of
// 2^31 and more) that brings it into [2^28, 2^30): ready for a square root
// that halves the shift. 0 with shift 0 for values <= 0.
int32_t MorvaJitBuf_NormaliseEven(int64_t value, int16_t* shift);

// correlation / sqrt(energy1 x energy2) in Q14, within -16384..16384; 0
// when an energy is not positive.
int16_t MorvaJitBuf_NormalisedCorrelationQ14(int64_t correlation, int64_t energy1,
                                             int64_t energy2);

// sqrt(numerator / denominator) in Q|q| (q <= 15), at most 2^31 - 1; 0 for
// a numerator <= 0 or a denominator <= 0.
int32_t MorvaJitBuf_SqrtRatio(int64_t numerator, int64_t denominator, int q);

// Sum of a[i] b[i] over |length| samples.
int64_t MorvaJitBuf_Dot64(const int16_t* a, const int16_t* b, int length);

// Cross-fades |incoming| into the last |overlap| samples ending at |tail|
// (which it rewrites): the history's weight falls from 1 - w to w in steps
// of w = 1 / (overlap + 1) while the incoming weight rises from w (Q15:
// 27307 and 5461 for 5 samples, 29789 and 2979 for 10, 31208 and 1560 for
// 20).
void MorvaJitBuf_OverlapCrossFade(int16_t* tail, const int16_t* incoming, int overlap);

// Scales |count| correlations into 14 bits (a right shift of 17 - the
// largest value's normalisation when that is below 18).
void MorvaJitBuf_ScaleTo14Bits(const int32_t* in, int16_t* out, int count);

// Saturates to the int16 range.
inline int16_t MorvaJitBuf_Sat16(int64_t value) {
  return value > 32767 ? 32767 : (value < -32768 ? -32768 : static_cast<int16_t>(value));
}

#endif  // MORVA_AUDIO_CODING_JITBUF_DSP_HELPERS_H_
