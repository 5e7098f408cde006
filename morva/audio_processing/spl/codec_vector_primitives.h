// Fixed-point vector routines that the speech codecs and the jitter buffer
// share: reversed copy, scaled autocorrelation, element-wise products and
// sums, affine updates, a Hanning half-window, saturating scaling, Q12 FIR
// and all-pole filters, cross-correlation, decimation and a bit length.
//
// Counts are int16: a count of zero or less does nothing. Accumulators are
// 32 bits and wrap on overflow unless a clamp is stated; where a routine
// takes a shift, each product is shifted before it is added or stored.
#ifndef MORVA_AUDIO_PROCESSING_SPL_CODEC_VECTOR_PRIMITIVES_H_
#define MORVA_AUDIO_PROCESSING_SPL_CODEC_VECTOR_PRIMITIVES_H_

#include <cstdint>

// dst[-k] = src[k] for k < n; |dst| points at the last element to write.
void MorvaSpl_CopyReversed(int16_t* dst, const int16_t* src, int16_t n);

// r[i] = sum over k < n - i of (x[k] x[k + i]) >> scale, for i = 0..order
// (a negative order means order = n); |scale| is 0 for an all-zero x, else
// max(0, BitLength(n) - NormW32(max|x|^2)). Returns order + 1 (0 for n <= 0).
int16_t MorvaSpl_AutoCorrelationScaled(const int16_t* x, int16_t n, int16_t order, int32_t* r,
                                       int16_t* scale);

// out[k] = (in[k] win[-k]) >> shift; |win| is read backwards.
void MorvaSpl_MultiplyReversed(int16_t* out, const int16_t* in, const int16_t* win, int16_t n,
                               int16_t shift);
// out[k] = (a[k] b[k]) >> shift.
void MorvaSpl_MultiplyVectors(int16_t* out, const int16_t* a, const int16_t* b, int16_t n,
                              int16_t shift);
// out[k] = (a[k] + b[k]) >> shift.
void MorvaSpl_AddVectorsShifted(int16_t* out, const int16_t* a, const int16_t* b, int16_t n,
                                int16_t shift);
// out[k] += (gain in[k] + add) >> shift.
void MorvaSpl_AddScaledVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add,
                              int16_t shift, int16_t n);
// out[k] = (gain in[k] + add) >> shift.
void MorvaSpl_ScaleOffsetVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add,
                                int16_t shift, int16_t n);

// Fills n samples of a rising Hanning half-window in Q14 (from 1 up to 16384
// at the end for n = 256) and returns the table step 2^30 / n (0 for n <= 0).
int32_t MorvaSpl_HanningWindow(int16_t* out, int16_t n);

// out[k] = (gain in[k]) >> shift, limited to the int16 range.
void MorvaSpl_ScaleVectorSaturated(const int16_t* in, int16_t* out, int16_t gain, int16_t n,
                                   int16_t shift);
// out[k] = ((a[k] gain_a) >> shift_a) + ((b[k] gain_b) >> shift_b), stored
// as 16 bits.
void MorvaSpl_ScaleAndAddTwo(const int16_t* a, int16_t gain_a, int16_t shift_a,
                             const int16_t* b, int16_t gain_b, int16_t shift_b, int16_t* out,
                             int16_t n);

// out[k] = (clamp(sum over j < order of coef[j] in[k - j]) + 2048) >> 12;
// |in| has order - 1 samples of history before it. The clamp to
// [-2^27, 2^27 - 2049] keeps the result within 16 bits.
void MorvaSpl_FirFilterQ12(const int16_t* in, int16_t* out, const int16_t* coef, int16_t order,
                           int16_t n);
// out[k] = (clamp(coef[0] in[k] - sum over 1 <= j < order of coef[j]
// out[k - j]) + 2048) >> 12; |out| has order - 1 samples of past output
// before it and may be |in|. Returns the last value written (0 for n <= 0).
int16_t MorvaSpl_AllPoleFilterQ12(const int16_t* in, int16_t* out, const int16_t* coef,
                                  int16_t order, int16_t n);

// out[i] = sum over k < n of (x[k] y[k + i step]) >> shift, for i < m; step
// is +1 or -1.
void MorvaSpl_CrossCorrelationVector(int32_t* out, const int16_t* x, const int16_t* y, int16_t n,
                                     int16_t m, int16_t shift, int16_t step);

// out[j] = saturate((sum over i < coef_len of coef[i] in[delay + j factor -
// i] + 2048) >> 12), saturating to 32767 when the rounded sum reaches 2^27
// and to -32768 below -2^27; |in| has coef_len - 1 - delay samples of history
// before it when delay < coef_len - 1. Returns 0, or -1 (nothing written) when
// out_len, coef_len or factor is below 1 or the input is shorter than
// factor (out_len - 1) + delay + 1.
int MorvaSpl_DecimateFir(const int16_t* in, int in_len, int16_t* out, int out_len,
                         const int16_t* coef, int coef_len, int factor, int delay);

// Significant bits of |value|: 0 for 0, 1 for 1, 2 for 2..3, ..., 32 when the
// top bit is set.
int16_t MorvaSpl_BitLength(uint32_t value);

#endif  // MORVA_AUDIO_PROCESSING_SPL_CODEC_VECTOR_PRIMITIVES_H_
